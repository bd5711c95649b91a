#pragma once

#include "core/storage/AccountRepository.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/LabelRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/StoragePaths.h"
#include "core/storage/SummaryRepository.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::bench {

// A storage root with 3 accounts, messages in threads of 5 (100,000 messages in 20,000 threads
// by default), 42 labels per account, 20 Smart Folders over two labels each and a summary for
// every second message: the size of a heavy user, or of lighter and heavier ones.
struct AppBenchDatabase {
    static constexpr int accountCount = 3;
    static constexpr int defaultMessageCount = 100'000;
    static constexpr int messagesPerThread = 5;
    static constexpr int userLabels = 40;
    static constexpr int smartFolderCount = 20;

    static std::string accountId(int index) { return "account" + std::to_string(index) + "@example.com"; }

    // Fills `root` with `messageCount` messages unless a database is there already.
    static void fill(const std::filesystem::path& root, int messageCount = defaultMessageCount) {
        const int threadCount = messageCount / messagesPerThread;
        const StoragePaths paths{root};
        const bool existed = std::filesystem::exists(paths.databaseURL());
        paths.ensureExists();
        const AppDatabase database(paths.databaseURL().string(), DatabaseFactory::makeMigrator());
        if (existed) {
            return;
        }
        const auto& pool = database.dbPool();
        pool->write([](DatabaseConnection& db) {
            for (int account = 0; account < accountCount; ++account) {
                const std::string id = accountId(account);
                AccountRepository::upsert(db, {id, id, "google:" + id, "1", 1, 1, std::nullopt});
                std::vector<LabelRecord> labels{{id, "INBOX", "Inbox", "system", std::nullopt},
                                                {id, "TRASH", "Trash", "system", std::nullopt}};
                for (int label = 0; label < userLabels; ++label) {
                    labels.push_back({id, "Label_" + std::to_string(label), "Label " + std::to_string(label),
                                      "user", std::nullopt});
                }
                LabelRepository::replaceLabels(db, labels, id);
            }
            for (int folder = 0; folder < smartFolderCount; ++folder) {
                const std::string account = accountId(folder % accountCount);
                MappingRecord mapping;
                mapping.id = "folder" + std::to_string(folder);
                mapping.ruleJSON = R"([{"kind":"label","value":"Label_)" + std::to_string(folder) +
                                   R"(","accountId":")" + account + R"("},{"kind":"op","value":"OR"},)" +
                                   R"({"kind":"label","value":"Label_)" + std::to_string(folder + 20) +
                                   R"(","accountId":")" + account + R"("}])";
                mapping.displayName = "Folder " + std::to_string(folder);
                mapping.providerItemId = "mapping:" + mapping.id;
                mapping.layout = "markdownFiles";
                mapping.materializationPolicy = "onOpen";
                mapping.status = "active";
                mapping.attachmentsMode = "metadataOnly";
                mapping.messageFormat = "markdown";
                mapping.createdAt = 1;
                MappingRepository::upsert(db, mapping);
            }
        });
        for (int first = 0; first < messageCount; first += 5000) {
            pool->write([first, messageCount, threadCount](DatabaseConnection& db) {
                std::vector<SummaryRecord> summaries;
                for (int index = first; index < std::min(first + 5000, messageCount); ++index) {
                    const int thread = index % threadCount;
                    MessageRecord message;
                    message.accountId = accountId(thread % accountCount);
                    message.messageId = "m" + std::to_string(index);
                    message.threadId = "t" + std::to_string(thread);
                    message.internalDate = 1'600'000'000 + index;
                    message.subject = "Subject of thread " + std::to_string(thread);
                    message.fromName = "Sender " + std::to_string(index % 300);
                    message.fromEmail = "sender" + std::to_string(index % 300) + "@example.com";
                    message.sizeEstimate = 4000;
                    std::vector<MessageLabelRecord> labels{{message.accountId, message.messageId, "INBOX"}};
                    if (index < threadCount) {
                        labels.push_back({message.accountId, message.messageId,
                                          "Label_" + std::to_string((thread / accountCount) % userLabels)});
                    }
                    if (index % 97 == 0) {
                        labels.push_back({message.accountId, message.messageId, "TRASH"});
                    }
                    MessageRepository::upsert(db, message, labels);
                    if (index % 2 == 0) {
                        summaries.push_back(
                            {message.accountId, message.messageId, "A one-line summary of the email.",
                             std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)),
                             std::nullopt, std::nullopt});
                    }
                }
                SummaryRepository::upsertAll(db, summaries);
            });
        }
    }
};

} // namespace corvane::bench
