#include "app/state/AppSnapshot.h"

#include "core/model/MappingRule.h"
#include "core/platform/BoundedWork.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/LabelRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/SelectionCache.h"
#include "core/storage/SettingRepository.h"
#include "core/storage/StoredMailbox.h"
#include "core/storage/SummaryRepository.h"
#include "core/tree/OutputFolderValidator.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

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
        const auto size =
            std::filesystem::file_size(paths->rawMessageURL(message.accountId, message.messageId), error);
        if (!error) {
            total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

namespace {

constexpr std::size_t mappingViewThreads = 4;

// One Smart Folder's summaries by Gmail message id: a later message with the same id replaces an
// earlier one's entry.
AppSnapshot::SummaryMap summaryMapOf(const SmartFolderSelection& selection) {
    std::vector<std::pair<std::size_t, const SummaryRecord*>> found;
    for (std::size_t index = 0; index < selection.messages.size(); ++index) {
        if (const SummaryRecord* summary = selection.summaryOf(selection.messages[index])) {
            found.emplace_back(index, summary);
        }
    }
    // By id, the latest message last, so that each id's last entry wins and the map is built in
    // key order.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.second->gmailMessageId != b.second->gmailMessageId
                   ? a.second->gmailMessageId < b.second->gmailMessageId
                   : a.first < b.first;
    });
    AppSnapshot::SummaryMap summaries;
    for (std::size_t index = 0; index < found.size(); ++index) {
        const SummaryRecord& summary = *found[index].second;
        if (index + 1 < found.size() && found[index + 1].second->gmailMessageId == summary.gmailMessageId) {
            continue;
        }
        summaries.emplace_hint(summaries.end(), summary.gmailMessageId, summary);
    }
    return summaries;
}

// Runs on one of a few threads at once; keeps what comes out equal to the earlier lists.
SnapshotCache::Views viewsOf(const SelectionCache::Selection& selection,
                             const SnapshotCache::Views* earlier) {
    SnapshotCache::Views views{selection, {}, {}, 0};
    AppSnapshot::SummaryMap summaries = summaryMapOf(*selection);
    for (const auto& message : selection->messages) {
        views.missingSummaries += summaries.contains(message.messageId) ? 0 : 1;
    }
    auto conversations = Conversation::group(selection->messages, summaries);
    views.summaries = earlier && earlier->summaries.get() == summaries
                          ? earlier->summaries
                          : AppSnapshot::Summaries(std::move(summaries));
    views.conversations = earlier && earlier->conversations.get() == conversations
                              ? earlier->conversations
                              : AppSnapshot::Conversations(std::move(conversations));
    return views;
}

} // namespace

AppSnapshot AppSnapshot::load(const AppDatabase& database, const std::optional<StoragePaths>& paths) {
    SnapshotCache cache(std::make_shared<SelectionCache>(database.dbPool()));
    return load(database, paths, cache);
}

AppSnapshot AppSnapshot::load(const AppDatabase& database, const std::optional<StoragePaths>& paths,
                              SnapshotCache& cache) {
    const std::lock_guard loading(cache.loading_);
    const auto& pool = database.dbPool();
    const auto now = std::chrono::system_clock::now();
    AppSnapshot snapshot = pool->read([&](DatabaseConnection& db) {
        AppSnapshot read;
        read.accounts = AccountRepository::fetchAll(db);
        read.mappings = MappingRepository::fetchAll(db);
        for (const auto& stored : read.accounts) {
            read.labelsByAccount[stored.id] =
                LabelRepository::sortedForDisplay(LabelRepository::fetchAll(db, stored.id));
        }
        read.summarizePresets = SummarizePresetRepository::fetchAll(db);
        read.hasDownloadHistory = SettingRepository::value(db, downloadHistorySetting) == "true";
        if (paths) {
            read.downloadedBytes = downloadedBytesOf(MessageRepository::cachedMessages(db), paths);
        }
        return read;
    });

    // Each account with labels is read once for its counts, whatever else is asked of it.
    std::vector<std::string> labelled;
    std::vector<std::string> accountIds;
    for (const auto& account : snapshot.accounts) {
        accountIds.push_back(account.id);
        if (!snapshot.labelsByAccount[account.id].empty()) {
            labelled.push_back(account.id);
        }
    }
    const auto mailboxes = cache.selections_->mailboxes(labelled);
    for (std::size_t index = 0; index < labelled.size(); ++index) {
        const auto& counts = mailboxes[index]->labelCounts();
        for (const auto& label : snapshot.labelsByAccount[labelled[index]]) {
            const auto count = counts.find(label.labelId);
            snapshot.messageCountsByLabel[labelKey(labelled[index], label.labelId)] =
                count == counts.end() ? 0 : count->second;
        }
    }

    const auto selections = cache.selections_->selections(snapshot.mappings, now);
    std::map<std::string, SnapshotCache::Views> views;
    std::vector<std::size_t> changed;
    for (std::size_t index = 0; index < snapshot.mappings.size(); ++index) {
        const auto earlier = cache.views_.find(snapshot.mappings[index].id);
        if (earlier != cache.views_.end() && earlier->second.selection == selections[index]) {
            views.emplace(snapshot.mappings[index].id, earlier->second);
        } else {
            changed.push_back(index);
        }
    }
    // What follows reads no more from the database: the changed Smart Folders are worked out on a
    // few threads at once.
    runBounded<SnapshotCache::Views>(
        changed.size(), mappingViewThreads, {},
        [&](std::size_t index, std::stop_token) {
            const auto earlier = cache.views_.find(snapshot.mappings[changed[index]].id);
            return viewsOf(selections[changed[index]],
                           earlier == cache.views_.end() ? nullptr : &earlier->second);
        },
        [&](std::size_t index, SnapshotCache::Views&& made) {
            views.emplace(snapshot.mappings[changed[index]].id, std::move(made));
        });
    for (const auto& mapping : snapshot.mappings) {
        const SnapshotCache::Views& made = views.at(mapping.id);
        const MessageList& messages = made.selection->messages;
        snapshot.messageCountsByMapping[mapping.id] = static_cast<std::int64_t>(messages.size());
        snapshot.downloadedBytesByMapping[mapping.id] = downloadedBytesOf(messages.records(), paths);
        snapshot.messagesByMapping[mapping.id] = messages;
        snapshot.conversationsByMapping[mapping.id] = made.conversations;
        snapshot.missingSummariesByMapping[mapping.id] = made.missingSummaries;
        snapshot.summariesByMapping[mapping.id] = made.summaries;
        if (mapping.outputPath) {
            snapshot.outputFolderKeys[mapping.id] = OutputFolderValidator::comparisonKey(*mapping.outputPath);
        }
    }
    cache.views_ = std::move(views);
    cache.selections_->keepOnly(snapshot.mappings, accountIds);
    if (snapshot.downloadedBytes > 0) {
        snapshot.hasDownloadHistory = true;
        SettingRepository(pool).set("true", downloadHistorySetting);
    }
    return snapshot;
}

} // namespace corvane
