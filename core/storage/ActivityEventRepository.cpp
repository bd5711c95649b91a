#include "core/storage/ActivityEventRepository.h"

#include "core/storage/RecordPersistence.h"

namespace corvane {

void ActivityEventRepository::record(std::string_view category, std::string_view message,
                                     const std::optional<std::string>& details,
                                     std::chrono::system_clock::time_point now) const {
    dbPool->write([&](DatabaseConnection& db) { record(db, category, message, details, now); });
}

std::vector<ActivityEventRecord> ActivityEventRepository::fetchRecent(std::int64_t limit) const {
    return dbPool->read([&](DatabaseConnection& db) { return fetchRecent(db, limit); });
}

void ActivityEventRepository::record(DatabaseConnection& db, std::string_view category,
                                     std::string_view message, const std::optional<std::string>& details,
                                     std::chrono::system_clock::time_point now) {
    insertRecord(db, ActivityEventRecord{.id = std::nullopt,
                                         .createdAt = wholeSeconds(now),
                                         .category = std::string(category),
                                         .message = std::string(message),
                                         .details = details});
    // Ids only grow (AUTOINCREMENT), so this keeps the newest rows and costs one index range.
    db.execute("DELETE FROM activity_events WHERE id <= last_insert_rowid() - ?", {keptEvents});
}

std::vector<ActivityEventRecord> ActivityEventRepository::fetchRecent(DatabaseConnection& db,
                                                                      std::int64_t limit) {
    return db.fetchAll<ActivityEventRecord>("SELECT * FROM activity_events ORDER BY created_at DESC LIMIT ?",
                                            {limit});
}

} // namespace corvane
