#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Why a Gmail JSON body did not decode, and where: the key path from the top of the body.
class GmailJSONDecodingError : public std::runtime_error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    GmailJSONDecodingError(Kind kind, std::vector<std::string> codingPath, std::string key = {});

    Kind kind() const { return kind_; }
    const std::vector<std::string>& codingPath() const { return codingPath_; }
    // "missing key id at messages.0", "type mismatch at labels.2.name", "corrupted data".
    std::string description() const;

private:
    Kind kind_;
    std::vector<std::string> codingPath_;
    std::string key_;
};

// Reads one JSON object by the rules every Gmail record follows: required keys must be present,
// non-null and of their type; optional keys may be missing or null; other keys are ignored;
// integers must fit a signed 64-bit integer.
class GmailJSONObject {
public:
    using Path = std::vector<std::string>;

    // Fails with typeMismatch when the value is not an object.
    GmailJSONObject(const nlohmann::json& value, Path path);

    std::string requiredString(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    std::optional<std::int64_t> optionalInteger(std::string_view key) const;

    template <typename T>
    T requiredObject(std::string_view key, const std::function<T(const GmailJSONObject&)>& read) const {
        return read(GmailJSONObject(requiredValue(key), pathTo(key)));
    }

    template <typename T>
    std::optional<T> optionalObject(std::string_view key,
                                    const std::function<T(const GmailJSONObject&)>& read) const {
        const nlohmann::json* value = optionalValue(key);
        if (value == nullptr)
            return std::nullopt;
        return read(GmailJSONObject(*value, pathTo(key)));
    }

    // A list whose elements are objects.
    template <typename T>
    std::optional<std::vector<T>>
    optionalObjectList(std::string_view key, const std::function<T(const GmailJSONObject&)>& read) const {
        const nlohmann::json* value = optionalList(key);
        if (value == nullptr)
            return std::nullopt;
        std::vector<T> elements;
        elements.reserve(value->size());
        Path elementPath = pathTo(key);
        for (std::size_t index = 0; index < value->size(); ++index) {
            elementPath.push_back(std::to_string(index));
            if ((*value)[index].is_null()) {
                throw GmailJSONDecodingError(GmailJSONDecodingError::Kind::valueNotFound, elementPath);
            }
            elements.push_back(read(GmailJSONObject((*value)[index], elementPath)));
            elementPath.pop_back();
        }
        return elements;
    }

    std::optional<std::vector<std::string>> optionalStringList(std::string_view key) const;

    const Path& path() const { return path_; }

private:
    const nlohmann::json& requiredValue(std::string_view key) const;
    const nlohmann::json* optionalValue(std::string_view key) const;
    const nlohmann::json* optionalList(std::string_view key) const;
    Path pathTo(std::string_view key) const;

    const nlohmann::json& object_;
    Path path_;
};

// Parses a body as JSON; a body that is not JSON (an empty one included) fails as dataCorrupted.
nlohmann::json parseGmailJSON(std::string_view body);

} // namespace corvane
