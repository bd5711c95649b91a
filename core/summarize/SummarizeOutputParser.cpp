#include "core/summarize/SummarizeOutputParser.h"

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>
#include <unordered_set>

namespace corvane {

void to_json(nlohmann::json& json, const SummarizeOutputLine& line) {
    json = nlohmann::json{{"message_id", line.messageId}, {"summary", line.summary}};
}

namespace {

// Decoding failures in our own words, naming the element and key at fault.
std::string requiredString(const nlohmann::json& object, const char* key, std::size_t index) {
    const auto member = object.find(key);
    const std::string where = "element " + std::to_string(index + 1);
    if (member == object.end()) {
        throw SummarizeOutputError::malformedJSON(where + " has no \"" + key + "\".");
    }
    if (!member->is_string()) {
        throw SummarizeOutputError::malformedJSON(where + ": \"" + key + "\" is " + member->type_name() +
                                                  ", not a string.");
    }
    return member->get<std::string>();
}

SummarizeOutputLine decodeLine(const nlohmann::json& json, std::size_t index) {
    if (!json.is_object()) {
        throw SummarizeOutputError::malformedJSON("element " + std::to_string(index + 1) + " is " +
                                                  json.type_name() + ", not an object.");
    }
    return {requiredString(json, "message_id", index), requiredString(json, "summary", index)};
}

// Byte ranges of the text's user-perceived characters.
class GraphemeWalk {
public:
    explicit GraphemeWalk(std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
        iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_SUCCESS(status)) {
            iterator_->setText(text_, status);
        }
        if (U_FAILURE(status)) {
            iterator_.reset();
        }
    }
    ~GraphemeWalk() { utext_close(text_); }
    GraphemeWalk(const GraphemeWalk&) = delete;
    GraphemeWalk& operator=(const GraphemeWalk&) = delete;

    // The next boundary after `position`; the text's size at the end.
    std::size_t next(std::size_t position, std::size_t size) {
        if (!iterator_) {
            return position + 1;
        }
        const int32_t boundary = iterator_->following(static_cast<int32_t>(position));
        return boundary == icu::BreakIterator::DONE ? size : static_cast<std::size_t>(boundary);
    }

private:
    UText* text_ = nullptr;
    std::unique_ptr<icu::BreakIterator> iterator_;
};

} // namespace

void from_json(const nlohmann::json& json, SummarizeOutputLine& line) {
    line = decodeLine(json, 0);
}

SummarizeOutputError SummarizeOutputError::malformedJSON(const std::string& problem) {
    return {Kind::malformedJSON, problem, "Runner output is not a valid summary array: " + problem};
}

SummarizeOutputError SummarizeOutputError::unknownMessageId(const std::string& id) {
    return {Kind::unknownMessageId, id,
            "Runner returned a summary for message " + id + ", which is not in the batch."};
}

SummarizeOutputError SummarizeOutputError::duplicateMessageId(const std::string& id) {
    return {Kind::duplicateMessageId, id, "Runner returned more than one summary for message " + id + "."};
}

SummarizeOutputError SummarizeOutputError::noJSONArray() {
    return {Kind::noJSONArray, {}, "Runner output contains no JSON array."};
}

namespace SummarizeOutputParser {

std::optional<std::string> extractFirstJSONArray(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::optional<GraphemeWalk> walk;
    // The end of the user-perceived character at `position`. Two ASCII characters other than
    // CR LF never join, so ICU is asked only around other text.
    const auto characterEnd = [&](std::size_t position) {
        const auto byte = static_cast<unsigned char>(text[position]);
        if (byte < 0x80 &&
            (position + 1 == text.size() || (static_cast<unsigned char>(text[position + 1]) < 0x80 &&
                                             !(byte == '\r' && text[position + 1] == '\n')))) {
            return position + 1;
        }
        if (!walk) {
            walk.emplace(text);
        }
        return walk->next(position, text.size());
    };
    bool started = false;
    bool inString = false;
    bool escaped = false;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t end = characterEnd(position);
        // A bracket, quote or backslash carrying a combining mark is another character.
        const char c = end - position == 1 ? text[position] : '\0';
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"' && started) {
            inString = true;
        } else if (c == '[') {
            if (!started) {
                started = true;
                start = position;
            }
            ++depth;
        } else if (c == ']' && started) {
            if (--depth == 0) {
                return std::string(text.substr(start, end - start));
            }
        }
        position = end;
    }
    return std::nullopt;
}

std::vector<SummarizeOutputLine> parse(std::string_view output, const std::set<std::string>& allowedIds) {
    const auto array = extractFirstJSONArray(output);
    if (!array) {
        throw SummarizeOutputError::noJSONArray();
    }
    nlohmann::json json;
    // The library's texts quote what it read, which is mail: only our own words go out.
    try {
        json = nlohmann::json::parse(*array);
    } catch (const nlohmann::json::parse_error& error) {
        throw SummarizeOutputError::malformedJSON("the array is not valid JSON (at byte " +
                                                  std::to_string(error.byte) + " of it).");
    } catch (const nlohmann::json::out_of_range&) {
        throw SummarizeOutputError::malformedJSON("the array holds a number too large to read.");
    } catch (const nlohmann::json::exception&) {
        throw SummarizeOutputError::malformedJSON("the array is not valid JSON.");
    }
    if (!json.is_array()) {
        throw SummarizeOutputError::malformedJSON("the answer is not an array.");
    }
    std::vector<SummarizeOutputLine> lines;
    lines.reserve(json.size());
    for (std::size_t index = 0; index < json.size(); ++index) {
        lines.push_back(decodeLine(json[index], index));
    }
    std::unordered_set<std::string> seen;
    for (const auto& line : lines) {
        if (!allowedIds.contains(line.messageId)) {
            throw SummarizeOutputError::unknownMessageId(line.messageId);
        }
        if (!seen.insert(line.messageId).second) {
            throw SummarizeOutputError::duplicateMessageId(line.messageId);
        }
    }
    return lines;
}

} // namespace SummarizeOutputParser

} // namespace corvane
