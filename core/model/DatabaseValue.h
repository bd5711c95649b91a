#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

// Binary column content (bookmark data), stored as a BLOB byte for byte.
using Bytes = std::vector<std::byte>;

// One SQLite value: NULL, INTEGER, REAL, TEXT (UTF-8) or BLOB. Builds implicitly from the C++
// types records hold, so statement arguments read as plain lists: {accountId, now, flag}.
class DatabaseValue {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;

    DatabaseValue() = default;
    DatabaseValue(std::nullptr_t) {}
    template <std::integral T> DatabaseValue(T value) : storage_(static_cast<std::int64_t>(value)) {}
    DatabaseValue(double value) : storage_(value) {}
    DatabaseValue(std::string value) : storage_(std::move(value)) {}
    DatabaseValue(std::string_view value) : storage_(std::string(value)) {}
    DatabaseValue(const char* value) : storage_(std::string(value)) {}
    DatabaseValue(Bytes value) : storage_(std::move(value)) {}
    template <class T> DatabaseValue(const std::optional<T>& value) {
        if (value) {
            *this = DatabaseValue(*value);
        }
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }
    const Storage& storage() const { return storage_; }

    bool operator==(const DatabaseValue&) const = default;

private:
    Storage storage_;
};

using DatabaseArguments = std::vector<DatabaseValue>;

// A record written out: every column with its value, in field order.
using DatabaseColumns = std::vector<std::pair<std::string_view, DatabaseValue>>;

} // namespace corvane
