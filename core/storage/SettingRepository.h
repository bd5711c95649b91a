#pragma once

#include "core/storage/DatabasePool.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Free-text key/value settings.
class SettingRepository {
public:
    explicit SettingRepository(std::shared_ptr<DatabasePool> pool) : dbPool(std::move(pool)) {}

    std::shared_ptr<DatabasePool> dbPool;

    std::optional<std::string> value(std::string_view key) const;
    void set(std::string_view value, std::string_view key) const;
    // No error when no row has the key.
    void remove(std::string_view key) const;
    // Every setting whose key starts with `prefix`, by key.
    std::map<std::string, std::string> valuesWithKeyPrefix(std::string_view prefix) const;

    static std::optional<std::string> value(DatabaseConnection& db, std::string_view key);
    static void set(DatabaseConnection& db, std::string_view value, std::string_view key);
};

} // namespace corvane
