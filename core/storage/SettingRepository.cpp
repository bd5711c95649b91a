#include "core/storage/SettingRepository.h"

#include "core/model/Records.h"
#include "core/storage/RecordPersistence.h"

namespace corvane {

std::optional<std::string> SettingRepository::value(std::string_view key) const {
    return dbPool->read([&](DatabaseConnection& db) { return value(db, key); });
}

void SettingRepository::set(std::string_view value, std::string_view key) const {
    dbPool->write([&](DatabaseConnection& db) { set(db, value, key); });
}

void SettingRepository::remove(std::string_view key) const {
    dbPool->write([&](DatabaseConnection& db) { deleteRecord<SettingRecord>(db, {key}); });
}

std::map<std::string, std::string> SettingRepository::valuesWithKeyPrefix(std::string_view prefix) const {
    return dbPool->read([&](DatabaseConnection& db) {
        std::map<std::string, std::string> values;
        db.forEachRow("SELECT key, value FROM settings WHERE substr(key, 1, length(?1)) = ?1", {prefix},
                      [&](const DatabaseRow& row) { values.emplace(row.text("key"), row.text("value")); });
        return values;
    });
}

std::optional<std::string> SettingRepository::value(DatabaseConnection& db, std::string_view key) {
    const auto record = fetchRecord<SettingRecord>(db, {key});
    return record ? std::optional<std::string>(record->value) : std::nullopt;
}

void SettingRepository::set(DatabaseConnection& db, std::string_view value, std::string_view key) {
    saveRecord(db, SettingRecord{.key = std::string(key), .value = std::string(value)});
}

} // namespace corvane
