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

std::optional<std::string> SettingRepository::value(DatabaseConnection& db, std::string_view key) {
    const auto record = fetchRecord<SettingRecord>(db, {key});
    return record ? std::optional<std::string>(record->value) : std::nullopt;
}

void SettingRepository::set(DatabaseConnection& db, std::string_view value, std::string_view key) {
    saveRecord(db, SettingRecord{.key = std::string(key), .value = std::string(value)});
}

} // namespace corvane
