#include "core/storage/AccountRepository.h"

#include "core/storage/RecordPersistence.h"

namespace corvane {

void AccountRepository::upsert(const AccountRecord& account) const {
    dbPool->write([&](DatabaseConnection& db) { upsert(db, account); });
}

std::vector<AccountRecord> AccountRepository::fetchAll() const {
    return dbPool->read([](DatabaseConnection& db) { return fetchAll(db); });
}

std::optional<AccountRecord> AccountRepository::fetch(std::string_view id) const {
    return dbPool->read([&](DatabaseConnection& db) { return fetch(db, id); });
}

bool AccountRepository::markSignedOut(std::string_view id, std::chrono::system_clock::time_point now) const {
    return dbPool->write([&](DatabaseConnection& db) { return markSignedOut(db, id, now); });
}

void AccountRepository::updateHistoryCursor(std::string_view id,
                                            const std::optional<std::string>& lastHistoryId,
                                            std::int64_t updatedAt) const {
    dbPool->write([&](DatabaseConnection& db) { updateHistoryCursor(db, id, lastHistoryId, updatedAt); });
}

void AccountRepository::remove(std::string_view id) const {
    dbPool->write([&](DatabaseConnection& db) { remove(db, id); });
}

void AccountRepository::upsert(DatabaseConnection& db, const AccountRecord& account) {
    saveRecord(db, account);
}

std::vector<AccountRecord> AccountRepository::fetchAll(DatabaseConnection& db) {
    return db.fetchAll<AccountRecord>("SELECT * FROM accounts ORDER BY email");
}

std::optional<AccountRecord> AccountRepository::fetch(DatabaseConnection& db, std::string_view id) {
    return fetchRecord<AccountRecord>(db, {id});
}

bool AccountRepository::markSignedOut(DatabaseConnection& db, std::string_view id,
                                      std::chrono::system_clock::time_point now) {
    db.execute("UPDATE accounts SET signed_out_at = ? WHERE id = ? AND signed_out_at IS NULL",
               {wholeSeconds(now), id});
    return db.changes() > 0;
}

void AccountRepository::updateHistoryCursor(DatabaseConnection& db, std::string_view id,
                                            const std::optional<std::string>& lastHistoryId,
                                            std::int64_t updatedAt) {
    db.execute("UPDATE accounts SET last_history_id = ?, updated_at = ? WHERE id = ?",
               {lastHistoryId, updatedAt, id});
}

void AccountRepository::remove(DatabaseConnection& db, std::string_view id) {
    deleteRecord<AccountRecord>(db, {id});
}

} // namespace corvane
