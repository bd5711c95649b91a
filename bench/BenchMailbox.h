/*
 * Writes a synthetic mailbox into a database pool, in two stages. One write stores accounts,
 * labels and Smart Folder rules; then messages follow in batches, each with its labels and
 * summaries. The helpers share one numbering of accounts, folders and labels, and the message
 * stage relies on it to decide whether a conversation falls under a rule or outside them all. The
 * counters of stored messages and conversations run across the batches, so ids, dates and
 * conversation sizes continue from one batch to the next.
 */
#pragma once

// The stored mail of a heavy user, with the proportions of real use, for every benchmark that
// reads the mailbox: 3 accounts of unequal size, 20 Smart Folders over two labels each (three of
// them with a received-date condition besides), about 60 % of the messages in some Smart Folder
// (a few in two), the rest outside every rule, conversations of 1 to 9 messages, summaries of
// most published messages and of a few others, a little trash, and Gmail-sized ids, subjects,
// senders and date headers. Every message is in the inbox; with `inboxFolder` a 21st Smart
// Folder follows the largest account's inbox, the largest list a user looks at.
#include "core/model/Records.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/DatabasePool.h"
#include "core/storage/LabelRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/SummaryRepository.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace corvane::bench {

struct BenchMailbox {
    static constexpr int accountCount = 3;
    static constexpr int smartFolderCount = 20;
    static constexpr int userLabels = 40;
    // Smart Folders of each account: the first holds half the mail.
    static constexpr std::array<int, accountCount> foldersOfAccount{10, 6, 4};

    // How many messages, and the share of them in some Smart Folder.
    int messageCount = 100'000;
    // Compared with one random draw per conversation, not per message, so the resulting share is
    // approximate.
    double publishedShare = 0.6;
    // Each Smart Folder's output folder; none without.
    std::function<std::optional<std::string>(const std::string& mappingId)> outputPath = {};
    bool inboxFolder = false;
    static constexpr const char* inboxFolderId = "folder-inbox";

    // The received-date condition of some Smart Folders: each holds for every stored date, and
    // each kind is read differently.
    static std::optional<std::string> timeRangeOf(int folder) {
        // Folders 5, 12 and 18 belong to accounts 0, 1 and 2, so each account has one folder with
        // a date condition. The earliest stored date falls in February 2019, just after the first
        // bound.
        switch (folder) {
        case 5:
            return "after 2019-01-01";
        case 12:
            return "last 36500 days";
        case 18:
            return "before 2100-01-01";
        default:
            return std::nullopt;
        }
    }

    static std::string accountId(int account) { return "account" + std::to_string(account) + "@example.com"; }
    static std::string mappingId(int folder) { return "folder" + std::to_string(folder); }
    // The account and the two labels of each Smart Folder: the k-th folder of an account follows
    // its labels 2k and 2k + 1.
    static int accountOfFolder(int folder) {
        // Folders are numbered through the accounts in order: 0 to 9, 10 to 15, 16 to 19. Folder
        // 12 is not below 10, so `first` becomes 10, and 12 < 16 gives account 1.
        int first = 0;
        for (int account = 0; account < accountCount; ++account) {
            if (folder < first + foldersOfAccount[account]) {
                return account;
            }
            first += foldersOfAccount[account];
        }
        // Reached only for a folder number past the last one; `fill` picks the account of the
        // inbox folder itself and does not ask here.
        return accountCount - 1;
    }
    // The sum of the earlier accounts' folder counts: 0, 10 and 16. Subtracting it from a folder
    // number gives the k that selects its labels: folder 12 has k = 2 and so follows Label_4 and
    // Label_5.
    static int firstFolderOf(int account) {
        int first = 0;
        for (int earlier = 0; earlier < account; ++earlier) {
            first += foldersOfAccount[earlier];
        }
        return first;
    }
    static std::string labelRule(const std::string& account, const std::vector<std::string>& labels,
                                 const std::optional<std::string>& timeRange = std::nullopt) {
        // The rule is a flat JSON array of tokens. Labels A and B give label A, op OR, label B;
        // with a time range the labels stand inside a group, so that the AND applies to the whole
        // OR and not just to the last label. Values are inserted unescaped and must not contain
        // quotes or backslashes.
        std::string rule = timeRange ? R"([{"kind":"groupOpen","value":""},)" : "[";
        for (std::size_t index = 0; index < labels.size(); ++index) {
            if (index > 0) {
                rule += R"({"kind":"op","value":"OR"},)";
            }
            rule += R"({"kind":"label","value":")" + labels[index] + R"(","accountId":")" + account + R"("})";
            // The comma after a label separates it from the OR token of the next round; the last
            // label gets none, since either the closing bracket or a token with its own leading
            // comma follows. A time range therefore needs at least one label.
            rule += index + 1 < labels.size() ? "," : "";
        }
        if (timeRange) {
            rule += R"(,{"kind":"groupClose","value":""},{"kind":"op","value":"AND"},)";
            rule += R"({"kind":"timeRange","value":")" + *timeRange + R"("})";
        }
        return rule + "]";
    }

    // Gmail's ids are 16 hexadecimal digits.
    static std::string gmailId(std::uint64_t seed) {
        // Room for 16 digits and the terminating zero. Multiplying by an odd number modulo 2^64
        // maps different seeds to different ids, while neighbouring seeds end up far apart, so ids
        // do not arrive in sorted order. Seed 0 gives "0000000001234567".
        char text[17];
        std::snprintf(text, sizeof text, "%016llx",
                      static_cast<unsigned long long>(seed * 0x9e3779b97f4a7c15ULL + 0x1234567ULL));
        return text;
    }

    void fill(DatabasePool& pool) const {
        pool.write([&](DatabaseConnection& db) {
            for (int account = 0; account < accountCount; ++account) {
                const std::string id = accountId(account);
                AccountRepository::upsert(db, {id, id, "google:" + id, "1000", 1, 1, std::nullopt});
                std::vector<LabelRecord> labels;
                for (const char* system : {"INBOX", "SENT", "TRASH", "SPAM", "DRAFT", "IMPORTANT",
                                           "CATEGORY_UPDATES", "CATEGORY_PROMOTIONS"}) {
                    labels.push_back({id, system, system, "system", std::nullopt});
                }
                for (int label = 0; label < userLabels; ++label) {
                    labels.push_back({id, "Label_" + std::to_string(label), "Label " + std::to_string(label),
                                      "user", std::nullopt});
                }
                LabelRepository::replaceLabels(db, labels, id);
            }
            // The optional inbox folder takes the number after the last regular one and belongs to
            // account 0. Its k is computed too but not used, because its rule names INBOX instead
            // of a label pair.
            for (int folder = 0; folder < smartFolderCount + (inboxFolder ? 1 : 0); ++folder) {
                const int account = folder < smartFolderCount ? accountOfFolder(folder) : 0;
                const int k = folder - firstFolderOf(account);
                MappingRecord mapping;
                mapping.id = folder < smartFolderCount ? mappingId(folder) : inboxFolderId;
                mapping.ruleJSON =
                    folder < smartFolderCount
                        ? labelRule(accountId(account),
                                    {"Label_" + std::to_string(2 * k), "Label_" + std::to_string(2 * k + 1)},
                                    timeRangeOf(folder))
                        : labelRule(accountId(account), {"INBOX"});
                mapping.displayName =
                    folder < smartFolderCount ? "Folder " + std::to_string(folder) : "Inbox";
                mapping.providerItemId = "mapping:" + mapping.id;
                mapping.layout = "markdownFiles";
                mapping.materializationPolicy = "onOpen";
                mapping.status = "active";
                mapping.attachmentsMode = "none";
                mapping.messageFormat = "markdown";
                // An empty std::function throws when called, hence the test before the call.
                mapping.outputPath = outputPath ? outputPath(mapping.id) : std::nullopt;
                mapping.createdAt = 1;
                MappingRepository::upsert(db, mapping);
            }
        });

        // The fixed seed makes the engine repeat its sequence on every fill. Adding, removing or
        // reordering a draw below changes all the mail generated after it.
        std::mt19937_64 random(20'240'601);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        // Conversation sizes with a mean of 3: most are one or two messages.
        constexpr std::array<int, 10> threadSizes{1, 1, 1, 1, 2, 2, 3, 4, 6, 9};
        int stored = 0;
        std::uint64_t thread = 0;
        while (stored < messageCount) {
            pool.write([&](DatabaseConnection& db) {
                std::vector<SummaryRecord> summaries;
                // A batch holds at most 5,000 messages: 100,000 messages take 20 writes, and the
                // last batch is shorter when the count is no multiple of 5,000.
                const int batchEnd = std::min(stored + 5000, messageCount);
                while (stored < batchEnd) {
                    const double pick = unit(random);
                    // Half of the conversations go to account 0, 30 % to account 1 and 20 % to
                    // account 2, the same proportions as their 10, 6 and 4 folders.
                    const int account = pick < 0.5 ? 0 : pick < 0.8 ? 1 : 2;
                    // Labels 0 to `followed` - 1 are exactly those named by this account's
                    // label-pair rules: 20, 12 or 8 of them.
                    const int followed = 2 * foldersOfAccount[account];
                    const bool published = unit(random) < publishedShare;
                    std::vector<std::string> threadLabels;
                    if (published) {
                        threadLabels.push_back("Label_" + std::to_string(random() % followed));
                        if (unit(random) < 0.05) {
                            // The second draw can hit the same label or the other label of the
                            // same folder, so not every such conversation reaches a second folder.
                            threadLabels.push_back("Label_" + std::to_string(random() % followed));
                        }
                    } else if (unit(random) < 0.5) {
                        // Picks a label that no rule names: for account 1, 12 plus 0 to 27 gives
                        // Label_12 to Label_39. `userLabels` must stay above `followed`, or the
                        // modulo would be by zero.
                        threadLabels.push_back("Label_" +
                                               std::to_string(followed + random() % (userLabels - followed)));
                    } else {
                        threadLabels.push_back(unit(random) < 0.5 ? "CATEGORY_UPDATES"
                                                                  : "CATEGORY_PROMOTIONS");
                    }
                    // Sizes are taken in turn from the table and cut at the batch end, so no
                    // conversation spans two writes and the total is exact. In a full first batch
                    // 4,995 messages are stored when a conversation of 6 is due; it gets 5.
                    const int size = std::min(threadSizes[thread % threadSizes.size()], batchEnd - stored);
                    // Seeded with the index of its first message, so the conversation shares that
                    // message's id and differs from all others.
                    const std::string threadId = gmailId(static_cast<std::uint64_t>(stored));
                    const std::string sender = std::to_string(random() % 2000);
                    for (int member = 0; member < size; ++member, ++stored) {
                        MessageRecord message;
                        message.accountId = accountId(account);
                        message.messageId = gmailId(static_cast<std::uint64_t>(stored));
                        message.threadId = threadId;
                        // Seconds, 300 apart, so a higher index is always a later message.
                        message.internalDate = 1'550'000'000 + static_cast<std::int64_t>(stored) * 300;
                        message.createdAt = message.internalDate;
                        message.subject = std::string(member > 0 ? "Re: " : "") +
                                          "Quarterly planning notes for team " +
                                          std::to_string(thread % 5000) + ": agenda and decisions";
                        // Even members share the conversation's sender, odd ones are named by
                        // their position, so a longer conversation alternates between senders.
                        message.fromName =
                            "Sender Number " + (member % 2 == 0 ? sender : std::to_string(member));
                        message.fromEmail = "sender" + message.fromName->substr(14) + "@mail.example.com";
                        message.dateHeader = "Tue, 14 Nov 2023 22:13:20 +0000";
                        message.sizeEstimate = 2'000 + static_cast<std::int64_t>(random() % 60'000);
                        std::vector<MessageLabelRecord> labels{
                            {message.accountId, message.messageId, "INBOX"}};
                        // Only the first message carries the conversation's labels; replies have
                        // INBOX and perhaps TRASH or DRAFT, which are added beside INBOX and do
                        // not replace it.
                        if (member == 0) {
                            for (const auto& label : threadLabels) {
                                labels.push_back({message.accountId, message.messageId, label});
                            }
                        }
                        if (unit(random) < 0.01) {
                            labels.push_back({message.accountId, message.messageId, "TRASH"});
                        }
                        if (unit(random) < 0.005) {
                            labels.push_back({message.accountId, message.messageId, "DRAFT"});
                        }
                        MessageRepository::upsert(db, message, labels);
                        // Drawn per message: 70 % within conversations under a rule, 3 %
                        // elsewhere.
                        if (unit(random) < (published ? 0.7 : 0.03)) {
                            summaries.push_back(
                                {message.accountId, message.messageId,
                                 "The team agreed on the plan for the next quarter and listed the open "
                                 "questions that need an answer before the review on Friday.",
                                 std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)),
                                 std::string("3f2a9c"), std::string("model")});
                        }
                    }
                    ++thread;
                }
                // Stored in the same write as the batch's messages and after them.
                SummaryRepository::upsertAll(db, summaries);
            });
        }
    }
};

} // namespace corvane::bench
