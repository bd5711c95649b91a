#pragma once

#include "core/model/Records.h"
#include "core/storage/DatabasePool.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The Smart Folders.
class MappingRepository {
public:
    explicit MappingRepository(std::shared_ptr<DatabasePool> pool) : dbPool(std::move(pool)) {}

    std::shared_ptr<DatabasePool> dbPool;

    std::optional<MappingRecord> fetch(std::string_view id) const;
    // By display name, then creation time, then id.
    std::vector<MappingRecord> fetchAll() const;
    void upsert(const MappingRecord& mapping) const;
    // Takes the account out of every rule that names it; Smart Folders left with no rule are
    // deleted and returned, as they were read.
    std::vector<MappingRecord> removeAccount(std::string_view accountId) const;
    void updateDisplayName(std::string_view id, std::string_view displayName) const;
    void updateOutputBookmark(std::string_view id, const Bytes& bookmark) const;
    // `status` is a MappingStatus text; it is stored unchecked.
    void updateStatus(std::string_view id, std::string_view status) const;
    // Without a preset the Smart Folder never summarises on its own, whatever the flag.
    void updateSummarization(std::string_view id, const std::optional<std::string>& presetId,
                             bool autoSummarize) const;
    void remove(std::string_view id) const;

    static std::optional<MappingRecord> fetch(DatabaseConnection& db, std::string_view id);
    static std::vector<MappingRecord> fetchAll(DatabaseConnection& db);
    static void upsert(DatabaseConnection& db, const MappingRecord& mapping);
    static std::vector<MappingRecord> removeAccount(DatabaseConnection& db, std::string_view accountId);
    static void updateDisplayName(DatabaseConnection& db, std::string_view id, std::string_view displayName);
    static void updateOutputBookmark(DatabaseConnection& db, std::string_view id, const Bytes& bookmark);
    static void updateStatus(DatabaseConnection& db, std::string_view id, std::string_view status);
    static void updateSummarization(DatabaseConnection& db, std::string_view id,
                                    const std::optional<std::string>& presetId, bool autoSummarize);
    static void remove(DatabaseConnection& db, std::string_view id);
};

} // namespace corvane
