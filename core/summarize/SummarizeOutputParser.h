#pragma once

#include "core/base/LoggableError.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One line of the command's answer.
struct SummarizeOutputLine {
    std::string messageId;
    // Exactly as received: not trimmed, may be empty.
    std::string summary;

    bool operator==(const SummarizeOutputLine&) const = default;
};

void to_json(nlohmann::json& json, const SummarizeOutputLine& line);
void from_json(const nlohmann::json& json, SummarizeOutputLine& line);

class SummarizeOutputError : public CorvaneError, public LoggableError {
public:
    enum class Kind { malformedJSON, unknownMessageId, duplicateMessageId, noJSONArray };

    // `problem` says what is wrong and where, in our own words: the command's output is mail
    // text and never goes into an error.
    static SummarizeOutputError malformedJSON(const std::string& problem);
    static SummarizeOutputError unknownMessageId(const std::string& id);
    static SummarizeOutputError duplicateMessageId(const std::string& id);
    static SummarizeOutputError noJSONArray();

    Kind kind() const { return kind_; }
    // The problem of malformedJSON, the id of the two id cases, empty otherwise.
    const std::string& payload() const { return payload_; }

    bool operator==(const SummarizeOutputError& other) const {
        return kind_ == other.kind_ && payload_ == other.payload_;
    }

private:
    SummarizeOutputError(Kind kind, std::string payload, const std::string& description)
        : CorvaneError(description), kind_(kind), payload_(std::move(payload)) {}

    Kind kind_;
    std::string payload_;
};

namespace SummarizeOutputParser {

// The first balanced top-level array, brackets included. Strings are tracked only once the
// array has started, so quoted prose before it cannot hide its opening bracket.
std::optional<std::string> extractFirstJSONArray(std::string_view text);

// The lines of the first array, in order; throws SummarizeOutputError for no array, bad JSON,
// an id outside `allowedIds` or an id answered twice (the first failing line decides).
std::vector<SummarizeOutputLine> parse(std::string_view output, const std::set<std::string>& allowedIds);

} // namespace SummarizeOutputParser

} // namespace corvane
