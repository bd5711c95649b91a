#pragma once

#include "app/state/Conversation.h"
#include "app/state/SharedValue.h"
#include "app/state/SummaryIndex.h"
#include "core/model/Records.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/SelectionCache.h"
#include "core/storage/StoragePaths.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class SnapshotCache;

// Everything the views list from storage, read in one pass. A plain value: loading touches no
// application state and may run on any thread. Each Smart Folder's lists are shared values, kept
// from one load to the next while its selection is unchanged, so whoever publishes a snapshot
// tells a changed Smart Folder by its lists' addresses.
struct AppSnapshot {
    // Each Smart Folder's messages, newest first; its conversations share their records.
    using MessageMap = std::map<std::string, MessageList>;
    using Conversations = SharedValue<ConversationList>;
    using Summaries = SharedValue<SummaryIndex>;

    std::vector<AccountRecord> accounts;
    std::vector<MappingRecord> mappings;
    // Each Smart Folder's output folder as it compares (symlinks resolved), by Smart Folder id:
    // resolved here, on the worker, so the GUI thread groups folders without touching the disk.
    std::map<std::string, std::string> outputFolderKeys;
    std::map<std::string, std::vector<LabelRecord>> labelsByAccount;
    // Keyed by account id, U+001F, label id.
    std::map<std::string, std::int64_t> messageCountsByLabel;
    std::map<std::string, std::int64_t> messageCountsByMapping;
    std::map<std::string, std::int64_t> downloadedBytesByMapping;
    MessageMap messagesByMapping;
    std::map<std::string, Conversations> conversationsByMapping;
    std::map<std::string, std::int64_t> missingSummariesByMapping;
    std::map<std::string, Summaries> summariesByMapping;
    std::vector<SummarizePresetRecord> summarizePresets;
    std::int64_t downloadedBytes = 0;
    bool hasDownloadHistory = false;

    static constexpr std::string_view downloadHistorySetting = "download_history";
    // The tables a load's result comes from besides `accounts` (DatabasePool::changeCount),
    // whose history cursor every pass moves. Not `settings`: of them a load reads only
    // "download_history", which only a load writes, at every load while the cache holds bytes;
    // the cached raw copies change with their rows in `messages`.
    static constexpr std::array<std::string_view, 6> tablesBesideAccounts{
        "labels", "mappings", "messages", "message_labels", "summaries", "summarize_presets"};

    static AppSnapshot empty() { return {}; }

    // Reads everything, then, while the cache holds bytes, records "download_history". Throws the
    // first storage error; nothing partial is returned. Without a cache nothing is kept.
    static AppSnapshot load(const AppDatabase& database, const std::optional<StoragePaths>& paths);
    static AppSnapshot load(const AppDatabase& database, const std::optional<StoragePaths>& paths,
                            SnapshotCache& cache);

    // Bytes of the raw copies of these messages, by account and message id; a missing file
    // counts 0.
    static std::int64_t downloadedBytesOf(const std::set<MessageRepository::MessageKey>& messages,
                                          const std::optional<StoragePaths>& paths);

    static std::string labelKey(const std::string& accountId, const std::string& labelId);

    bool operator==(const AppSnapshot&) const = default;
};

// What one load keeps for the next: the Smart Folders' selections (which the tree writes share),
// the lists each selection was made into, and what was read of the small tables, kept while the
// pool's writes changed none of them. A changed selection's lists are made from the kept ones:
// the conversations of the threads it left alone are the kept ones. One load at a time uses a
// cache.
class SnapshotCache {
public:
    // One Smart Folder's lists and the selection they were made from.
    struct Views {
        SelectionCache::Selection selection;
        AppSnapshot::Conversations conversations;
        AppSnapshot::Summaries summaries;
        std::int64_t missingSummaries = 0;
        // Its messages whose raw copy is downloaded, sized at every load.
        std::vector<SharedMessage> downloaded;
    };

    // What a snapshot reads of the small tables, read again once a write changed one of them.
    struct Tables {
        std::vector<AccountRecord> accounts;
        std::vector<MappingRecord> mappings;
        std::map<std::string, std::vector<LabelRecord>> labelsByAccount;
        std::vector<SummarizePresetRecord> summarizePresets;
        bool hasDownloadHistory = false;
    };
    static constexpr std::array<std::string_view, 5> smallTables{"accounts", "labels", "mappings",
                                                                 "summarize_presets", "settings"};

    explicit SnapshotCache(std::shared_ptr<SelectionCache> selections) : selections_(std::move(selections)) {}

    const std::shared_ptr<SelectionCache>& selections() const { return selections_; }

private:
    friend struct AppSnapshot;

    std::mutex loading_;
    std::shared_ptr<SelectionCache> selections_;
    std::map<std::string, Views> views_;
    std::optional<Tables> tables_;
    // The downloaded messages: read whole once, then only the messages a write changed are
    // looked up again.
    std::optional<std::set<MessageRepository::MessageKey>> downloaded_;
    // The change point the kept tables and downloads were read at.
    std::uint64_t keptPoint_ = 0;
};

} // namespace corvane
