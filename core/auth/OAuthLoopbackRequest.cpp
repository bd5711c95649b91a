#include "core/auth/OAuthLoopbackRequest.h"

#include "core/platform/PercentDecoding.h"
#include "core/platform/Utf8.h"
#include "core/text/UnicodeText.h"

#include <algorithm>

namespace corvane {

namespace {

// Invalid UTF-8 in the decoded bytes becomes U+FFFD.
std::string percentDecode(std::string_view text) {
    return utf8::sanitized(percentDecodedLeniently(text));
}

bool hasRedirectParameter(const std::vector<QueryItem>& items) {
    return std::any_of(items.begin(), items.end(),
                       [](const QueryItem& item) { return item.name == "code" || item.name == "error"; });
}

// The first non-empty line, breaking at every line terminator the text library knows.
std::string_view firstLine(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t index = start;
        std::size_t breakLength = 0;
        while (index < text.size()) {
            const unsigned char byte = static_cast<unsigned char>(text[index]);
            if (byte == '\n' || byte == '\r' || byte == '\v' || byte == '\f') {
                breakLength = 1;
            } else if (byte == 0xC2 && index + 1 < text.size() &&
                       static_cast<unsigned char>(text[index + 1]) == 0x85) {
                breakLength = 2;
            } else if (byte == 0xE2 && index + 2 < text.size() &&
                       static_cast<unsigned char>(text[index + 1]) == 0x80 &&
                       (static_cast<unsigned char>(text[index + 2]) == 0xA8 ||
                        static_cast<unsigned char>(text[index + 2]) == 0xA9)) {
                breakLength = 3;
            }
            if (breakLength > 0) {
                break;
            }
            ++index;
        }
        if (index > start) {
            return text.substr(start, index - start);
        }
        start = index + std::max<std::size_t>(breakLength, 1);
    }
    return {};
}

} // namespace

std::vector<QueryItem> queryItems(std::string_view text) {
    std::vector<QueryItem> items;
    const auto question = text.find('?');
    if (question == std::string_view::npos) {
        return items;
    }
    std::string_view query = text.substr(question + 1);
    if (const auto hash = query.find('#'); hash != std::string_view::npos) {
        query = query.substr(0, hash);
    }
    while (!query.empty()) {
        const auto ampersand = query.find('&');
        const std::string_view piece = query.substr(0, ampersand);
        query = ampersand == std::string_view::npos ? std::string_view{} : query.substr(ampersand + 1);
        if (piece.empty()) {
            continue;
        }
        const auto equals = piece.find('=');
        if (equals == std::string_view::npos) {
            items.push_back({percentDecode(piece), std::string{}});
        } else {
            items.push_back(
                {percentDecode(piece.substr(0, equals)), percentDecode(piece.substr(equals + 1))});
        }
    }
    return items;
}

OAuthLoopbackRequest OAuthLoopbackRequest::parse(std::string_view received) {
    if (received.find("\r\n\r\n") == std::string_view::npos &&
        received.find("\n\n") == std::string_view::npos) {
        return {Kind::needMoreData, {}};
    }
    const std::string_view requestLine = firstLine(received);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= requestLine.size()) {
        const auto space = requestLine.find(' ', start);
        const auto end = space == std::string_view::npos ? requestLine.size() : space;
        if (end > start) {
            pieces.push_back(requestLine.substr(start, end - start));
        }
        if (space == std::string_view::npos) {
            break;
        }
        start = space + 1;
    }
    if (pieces.size() < 2) {
        return {Kind::ignore, {}};
    }
    auto items = queryItems(pieces[1]);
    if (!hasRedirectParameter(items)) {
        return {Kind::ignore, {}};
    }
    return {Kind::redirect, std::move(items)};
}

std::optional<std::vector<QueryItem>> OAuthLoopbackRequest::parsePastedRedirect(std::string_view pasted) {
    std::string text = unicode::trim(pasted, unicode::isWhitespaceOrNewline);
    for (char opening : {'"', '\'', '<'}) {
        if (!text.empty() && text.front() == opening) {
            text.erase(0, 1);
        }
    }
    for (char closing : {'"', '\'', '>'}) {
        if (!text.empty() && text.back() == closing) {
            text.pop_back();
        }
    }
    const auto codePoints = utf8::decode(text);
    if (text.empty() || std::any_of(codePoints.begin(), codePoints.end(), unicode::isWhitespaceOrNewline)) {
        return std::nullopt;
    }
    if (text.find('?') == std::string::npos) {
        text.insert(0, "?");
    }
    auto items = queryItems(text);
    if (!hasRedirectParameter(items)) {
        return std::nullopt;
    }
    return items;
}

} // namespace corvane
