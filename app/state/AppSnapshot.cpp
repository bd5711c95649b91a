#include "app/state/AppSnapshot.h"

#include "core/storage/AccountRepository.h"
#include "core/storage/LabelRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/SettingRepository.h"
#include "core/storage/SummaryRepository.h"

#include <filesystem>
#include <system_error>

namespace corvane {

std::string AppSnapshot::labelKey(const std::string& accountId, const std::string& labelId) {
    return accountId + '\x1f' + labelId;
}

std::int64_t AppSnapshot::downloadedBytesOf(const std::vector<MessageRecord>& messages,
                                            const std::optional<StoragePaths>& paths) {
    if (!paths) {
        return 0;
    }
    std::int64_t total = 0;
    for (const auto& message : messages) {
        if (!message.rawCached) {
            continue;
        }
        std::error_code error;
        const auto size = std::filesystem::file_size(paths->rawMessageURL(message.accountId, message.messageId), error);
        if (!error) {
            total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

AppSnapshot AppSnapshot::load(const AppDatabase& database, const std::optional<StoragePaths>& paths) {
    const auto& pool = database.dbPool();
    AppSnapshot snapshot = pool->read([&](DatabaseConnection& db) {
        AppSnapshot read;
        read.accounts = AccountRepository::fetchAll(db);
        read.mappings = MappingRepository::fetchAll(db);
        for (const auto& account : read.accounts) {
            auto labels = LabelRepository::fetchAll(db, account.id);
            for (const auto& label : labels) {
                read.messageCountsByLabel[labelKey(account.id, label.labelId)] =
                    MessageRepository::countMessages(db, account.id, label.labelId);
            }
            read.labelsByAccount[account.id] = LabelRepository::sortedForDisplay(std::move(labels));
        }

        // Each account's summaries are read once, however many Smart Folders name it.
        std::map<std::string, SummaryMap> summaryCache;
        for (const auto& mapping : read.mappings) {
            auto messages = MessageRepository::matchingMessages(db, mapping);
            for (const auto& accountId : mapping.accountIds()) {
                if (!summaryCache.contains(accountId)) {
                    summaryCache.emplace(accountId, SummaryRepository::fetchAll(db, accountId));
                }
            }
            // A later message with the same Gmail id replaces an earlier one's entry.
            SummaryMap summaries;
            for (const auto& message : messages) {
                const auto account = summaryCache.find(message.accountId);
                if (account == summaryCache.end()) {
                    continue;
                }
                if (const auto summary = account->second.find(message.messageId); summary != account->second.end()) {
                    summaries.insert_or_assign(message.messageId, summary->second);
                }
            }
            std::int64_t missing = 0;
            for (const auto& message : messages) {
                missing += summaries.contains(message.messageId) ? 0 : 1;
            }
            read.messageCountsByMapping[mapping.id] = static_cast<std::int64_t>(messages.size());
            read.downloadedBytesByMapping[mapping.id] = downloadedBytesOf(messages, paths);
            read.conversationsByMapping[mapping.id] = Conversation::group(messages, summaries);
            read.missingSummariesByMapping[mapping.id] = missing;
            read.summariesByMapping[mapping.id] = std::move(summaries);
            read.messagesByMapping[mapping.id] = std::move(messages);
        }
        read.summarizePresets = SummarizePresetRepository::fetchAll(db);
        if (paths) {
            read.downloadedBytes = downloadedBytesOf(MessageRepository::cachedMessages(db), paths);
        }
        read.hasDownloadHistory = SettingRepository::value(db, downloadHistorySetting) == "true";
        return read;
    });
    if (snapshot.downloadedBytes > 0) {
        snapshot.hasDownloadHistory = true;
        SettingRepository(pool).set("true", downloadHistorySetting);
    }
    return snapshot;
}

} // namespace corvane
