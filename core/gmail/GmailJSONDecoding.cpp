#include "core/gmail/GmailJSONDecoding.h"

#include <limits>

namespace corvane {

namespace {

std::string baseText(GmailJSONDecodingError::Kind kind, const std::string& key) {
    switch (kind) {
    case GmailJSONDecodingError::Kind::typeMismatch:
        return "type mismatch";
    case GmailJSONDecodingError::Kind::valueNotFound:
        return "missing value";
    case GmailJSONDecodingError::Kind::keyNotFound:
        return "missing key " + key;
    case GmailJSONDecodingError::Kind::dataCorrupted:
        return "corrupted data";
    }
    return "decoding failed";
}

std::string describe(GmailJSONDecodingError::Kind kind, const std::vector<std::string>& path,
                     const std::string& key) {
    std::string text = baseText(kind, key);
    if (!path.empty()) {
        text += " at ";
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (i > 0)
                text += '.';
            text += path[i];
        }
    }
    return text;
}

} // namespace

GmailJSONDecodingError::GmailJSONDecodingError(Kind kind, std::vector<std::string> codingPath,
                                               std::string key)
    : std::runtime_error(describe(kind, codingPath, key)), kind_(kind), codingPath_(std::move(codingPath)),
      key_(std::move(key)) {}

std::string GmailJSONDecodingError::description() const {
    return what();
}

GmailJSONObject::GmailJSONObject(const nlohmann::json& value, Path path)
    : object_(value), path_(std::move(path)) {
    if (!object_.is_object()) {
        throw GmailJSONDecodingError(GmailJSONDecodingError::Kind::typeMismatch, path_);
    }
}

GmailJSONObject::Path GmailJSONObject::pathTo(std::string_view key) const {
    Path path = path_;
    path.emplace_back(key);
    return path;
}

const nlohmann::json& GmailJSONObject::requiredValue(std::string_view key) const {
    auto it = object_.find(key);
    if (it == object_.end()) {
        throw GmailJSONDecodingError(GmailJSONDecodingError::Kind::keyNotFound, path_, std::string(key));
    }
    if (it->is_null()) {
        throw GmailJSONDecodingError(GmailJSONDecodingError::Kind::valueNotFound, pathTo(key));
    }
    return *it;
}

const nlohmann::json* GmailJSONObject::optionalValue(std::string_view key) const {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null())
        return nullptr;
    return &*it;
}

const nlohmann::json* GmailJSONObject::optionalList(std::string_view key) const {
    const nlohmann::json* value = optionalValue(key);
    if (value != nullptr && !value->is_array()) {
        throw GmailJSONDecodingError(GmailJSONDecodingError::Kind::typeMismatch, pathTo(key));
    }
    return value;
}

std::string GmailJSONObject::requiredString(std::string_view key) const {
    const nlohmann::json& value = requiredValue(key);
    if (!value.is_string()) {
        throw GmailJSONDecodingError(GmailJSONDecodingError::Kind::typeMismatch, pathTo(key));
    }
    return value.get<std::string>();
}

std::optional<std::string> GmailJSONObject::optionalString(std::string_view key) const {
    const nlohmann::json* value = optionalValue(key);
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_string()) {
        throw GmailJSONDecodingError(GmailJSONDecodingError::Kind::typeMismatch, pathTo(key));
    }
    return value->get<std::string>();
}

std::optional<std::int64_t> GmailJSONObject::optionalInteger(std::string_view key) const {
    const nlohmann::json* value = optionalValue(key);
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number_integer()) {
        if (value->is_number_unsigned() &&
            value->get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw GmailJSONDecodingError(GmailJSONDecodingError::Kind::dataCorrupted, pathTo(key));
        }
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        // A number that is not a whole 64-bit value.
        throw GmailJSONDecodingError(GmailJSONDecodingError::Kind::dataCorrupted, pathTo(key));
    }
    throw GmailJSONDecodingError(GmailJSONDecodingError::Kind::typeMismatch, pathTo(key));
}

std::optional<std::vector<std::string>> GmailJSONObject::optionalStringList(std::string_view key) const {
    const nlohmann::json* value = optionalList(key);
    if (value == nullptr)
        return std::nullopt;
    std::vector<std::string> elements;
    elements.reserve(value->size());
    for (std::size_t index = 0; index < value->size(); ++index) {
        const nlohmann::json& element = (*value)[index];
        if (element.is_null()) {
            Path path = pathTo(key);
            path.push_back(std::to_string(index));
            throw GmailJSONDecodingError(GmailJSONDecodingError::Kind::valueNotFound, path);
        }
        if (!element.is_string()) {
            Path path = pathTo(key);
            path.push_back(std::to_string(index));
            throw GmailJSONDecodingError(GmailJSONDecodingError::Kind::typeMismatch, path);
        }
        elements.push_back(element.get<std::string>());
    }
    return elements;
}

nlohmann::json parseGmailJSON(std::string_view body) {
    nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded()) {
        throw GmailJSONDecodingError(GmailJSONDecodingError::Kind::dataCorrupted, {});
    }
    return value;
}

} // namespace corvane
