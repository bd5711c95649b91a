#pragma once

#include "app/state/Conversation.h"
#include "core/model/Records.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/StoragePaths.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Everything the views list from storage, read in one pass. A plain value: loading touches no
// application state and may run on any thread.
struct AppSnapshot {
    // Each Smart Folder's messages, newest first; its conversations hold them by position.
    using MessageMap = std::map<std::string, MessageList>;
    using SummaryMap = std::map<std::string, SummaryRecord>;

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
    std::map<std::string, std::vector<Conversation>> conversationsByMapping;
    std::map<std::string, std::int64_t> missingSummariesByMapping;
    std::map<std::string, SummaryMap> summariesByMapping;
    std::vector<SummarizePresetRecord> summarizePresets;
    std::int64_t downloadedBytes = 0;
    bool hasDownloadHistory = false;

    static constexpr std::string_view downloadHistorySetting = "download_history";

    static AppSnapshot empty() { return {}; }

    // Reads everything in one read transaction of the pool, then, while the cache holds bytes,
    // records "download_history". Throws the first storage error; nothing partial is returned.
    static AppSnapshot load(const AppDatabase& database, const std::optional<StoragePaths>& paths);

    // Bytes of the raw copies of the cached messages among these; a missing file counts 0.
    static std::int64_t downloadedBytesOf(const std::vector<MessageRecord>& messages,
                                          const std::optional<StoragePaths>& paths);

    static std::string labelKey(const std::string& accountId, const std::string& labelId);

    bool operator==(const AppSnapshot&) const = default;
};

} // namespace corvane
