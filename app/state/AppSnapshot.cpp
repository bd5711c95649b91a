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
#include <memory>
#include <system_error>
#include <utility>

namespace corvane {

std::string AppSnapshot::labelKey(const std::string& accountId, const std::string& labelId) {
    return accountId + '\x1f' + labelId;
}

std::int64_t AppSnapshot::downloadedBytesOf(const std::set<MessageRepository::MessageKey>& messages,
                                            const std::optional<StoragePaths>& paths) {
    if (!paths) {
        return 0;
    }
    std::int64_t total = 0;
    for (const auto& [accountId, messageId] : messages) {
        std::error_code error;
        const auto size = std::filesystem::file_size(paths->rawMessageURL(accountId, messageId), error);
        if (!error) {
            total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

namespace {

constexpr std::size_t mappingViewThreads = 4;

std::int64_t downloadedBytesOfShared(const std::vector<SharedMessage>& messages,
                                     const std::optional<StoragePaths>& paths) {
    if (!paths) {
        return 0;
    }
    std::int64_t total = 0;
    for (const auto& message : messages) {
        std::error_code error;
        const auto size =
            std::filesystem::file_size(paths->rawMessageURL(message->accountId, message->messageId), error);
        if (!error) {
            total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

bool sameSummaries(const std::vector<SharedSummary>& a, const std::vector<SharedSummary>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Runs on one of a few threads at once; keeps what comes out equal to the earlier lists, and
// each list that did not change the earlier one itself.
SnapshotCache::Views viewsOf(const SelectionCache::Selection& selection, const SnapshotCache::Views* earlier,
                             bool oneAccount) {
    SnapshotCache::Views views{selection, {}, {}, 0, {}};
    const MessageList& messages = selection->messages;
    const bool sameMessages = earlier && earlier->selection->messages.isSameAs(messages);
    const bool sameSummaryRecords =
        earlier && sameSummaries(earlier->selection->summaries, selection->summaries);
    views.summaries = sameSummaryRecords
                          ? earlier->summaries
                          : AppSnapshot::Summaries(SummaryIndex::of(selection->summaries, messages));
    const SummaryIndex& summaries = views.summaries.get();
    if (sameMessages && sameSummaryRecords) {
        views.missingSummaries = earlier->missingSummaries;
    } else if (oneAccount) {
        // Each of its summaries is one of its messages' own.
        views.missingSummaries = static_cast<std::int64_t>(messages.size() - summaries.size());
    } else {
        views.missingSummaries =
            std::count_if(messages.begin(), messages.end(),
                          [&](const MessageRecord& message) { return !summaries.find(message.messageId); });
    }
    if (!earlier) {
        for (const SharedMessage& message : messages.shared()) {
            if (message->rawCached) {
                views.downloaded.push_back(message);
            }
        }
        views.conversations = AppSnapshot::Conversations(Conversation::group(messages, summaries));
        return views;
    }
    const auto changes = MessageListChanges::between(earlier->selection->messages, messages);
    // The downloaded ones of the earlier messages still held, and of those come.
    std::vector<const MessageRecord*> gone;
    for (const SharedMessage& message : changes.gone) {
        gone.push_back(message.get());
    }
    std::sort(gone.begin(), gone.end());
    for (const SharedMessage& message : earlier->downloaded) {
        if (!std::binary_search(gone.begin(), gone.end(), message.get())) {
            views.downloaded.push_back(message);
        }
    }
    for (const SharedMessage& message : changes.came) {
        if (message->rawCached) {
            views.downloaded.push_back(message);
        }
    }
    if (auto regrouped =
            Conversation::regroup(earlier->conversations, changes, earlier->summaries, messages, summaries)) {
        views.conversations = *regrouped == earlier->conversations.get()
                                  ? earlier->conversations
                                  : AppSnapshot::Conversations(std::move(*regrouped));
    } else {
        views.conversations = earlier->conversations;
    }
    return views;
}

SnapshotCache::Tables readTables(DatabaseConnection& db) {
    SnapshotCache::Tables read;
    read.accounts = AccountRepository::fetchAll(db);
    read.mappings = MappingRepository::fetchAll(db);
    for (const auto& stored : read.accounts) {
        read.labelsByAccount[stored.id] =
            LabelRepository::sortedForDisplay(LabelRepository::fetchAll(db, stored.id));
    }
    read.summarizePresets = SummarizePresetRepository::fetchAll(db);
    read.hasDownloadHistory = SettingRepository::value(db, AppSnapshot::downloadHistorySetting) == "true";
    return read;
}

// Whether the changes name every message they touched, so that only those are looked up again.
bool namesEveryMessage(const StoredChanges& changes) {
    return !changes.everything && std::none_of(changes.accounts.begin(), changes.accounts.end(),
                                               [](const auto& account) { return account.second.whole; });
}

// The downloaded messages brought up to date with the messages these changes name.
void followDownloads(DatabaseConnection& db, const StoredChanges& changes,
                     std::set<MessageRepository::MessageKey>& downloaded) {
    for (const auto& [accountId, account] : changes.accounts) {
        for (const StoredChanges::Ids* ids : {&account.mailbox, &account.records}) {
            for (const std::string& messageId : *ids) {
                MessageRepository::MessageKey key{accountId, messageId};
                if (MessageRepository::isRawCached(db, accountId, messageId)) {
                    downloaded.insert(std::move(key));
                } else {
                    downloaded.erase(key);
                }
            }
        }
    }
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
    // The small tables, read again once a write changed one of them; the downloads, looked up
    // again for the messages a write changed.
    const std::uint64_t point = pool->changePoint();
    StoredChanges changes;
    if (cache.tables_ || cache.downloaded_) {
        changes = pool->changesSince(cache.keptPoint_);
        if (std::any_of(SnapshotCache::smallTables.begin(), SnapshotCache::smallTables.end(),
                        [&](std::string_view table) { return changes.touches(table); })) {
            cache.tables_.reset();
        }
        if (changes.touches("messages") && !namesEveryMessage(changes)) {
            cache.downloaded_.reset();
        }
    }
    const bool followsDownloads = paths.has_value();
    if (!followsDownloads) {
        cache.downloaded_.reset();
    }
    const bool downloadsChanged = cache.downloaded_ && changes.touches("messages");
    if (!cache.tables_ || (followsDownloads && !cache.downloaded_) || downloadsChanged) {
        pool->read([&](DatabaseConnection& db) {
            if (!cache.tables_) {
                cache.tables_ = readTables(db);
            }
            if (followsDownloads && !cache.downloaded_) {
                cache.downloaded_ = MessageRepository::cachedMessageKeys(db);
            } else if (downloadsChanged) {
                followDownloads(db, changes, *cache.downloaded_);
            }
        });
    }
    cache.keptPoint_ = point;
    const SnapshotCache::Tables& tables = *cache.tables_;
    AppSnapshot snapshot;
    snapshot.accounts = tables.accounts;
    snapshot.mappings = tables.mappings;
    snapshot.labelsByAccount = tables.labelsByAccount;
    snapshot.summarizePresets = tables.summarizePresets;
    snapshot.hasDownloadHistory = tables.hasDownloadHistory;
    snapshot.downloadedBytes = cache.downloaded_ ? downloadedBytesOf(*cache.downloaded_, paths) : 0;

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
            const MappingRecord& mapping = snapshot.mappings[changed[index]];
            const auto earlier = cache.views_.find(mapping.id);
            return viewsOf(selections[changed[index]],
                           earlier == cache.views_.end() ? nullptr : &earlier->second,
                           MappingRule::accountIds(mapping).size() <= 1);
        },
        [&](std::size_t index, SnapshotCache::Views&& made) {
            views.emplace(snapshot.mappings[changed[index]].id, std::move(made));
        });
    for (const auto& mapping : snapshot.mappings) {
        const SnapshotCache::Views& made = views.at(mapping.id);
        const MessageList& messages = made.selection->messages;
        snapshot.messageCountsByMapping[mapping.id] = static_cast<std::int64_t>(messages.size());
        snapshot.downloadedBytesByMapping[mapping.id] = downloadedBytesOfShared(made.downloaded, paths);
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
    // Marked once: the history stays marked when the copies are gone.
    if (snapshot.downloadedBytes > 0 && !snapshot.hasDownloadHistory) {
        snapshot.hasDownloadHistory = true;
        SettingRepository(pool).set("true", downloadHistorySetting);
    }
    return snapshot;
}

} // namespace corvane
