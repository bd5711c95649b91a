#include "core/render/markdown/MarkdownEscaping.h"

#include "core/render/AddressProbe.h"
#include "core/render/markdown/MarkdownText.h"

#include <vector>

namespace corvane::markdown {

namespace {

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isSingleAsciiPunctuation(std::string_view character) {
    if (character.size() != 1)
        return false;
    const auto c = static_cast<unsigned char>(character[0]);
    return c > 0x20 && c < 0x7F && !isAsciiAlnum(static_cast<char>(c));
}

bool isLetterOrNumber(std::string_view character) {
    const char32_t c = firstScalar(character);
    return isLetter(c) || isNumber(c);
}

bool isWhitespaceCharacter(std::string_view character) {
    return isUnicodeWhitespace(firstScalar(character));
}

bool isDomainLabel(std::string_view label) {
    if (label.empty() || label.size() > 63)
        return false;
    if (!isAsciiAlnum(label.front()) || !isAsciiAlnum(label.back()))
        return false;
    for (char c : label) {
        if (!isAsciiAlnum(c) && c != '-')
            return false;
    }
    return true;
}

// "<" at `index` opens an autolink when a ">" closes it over a URI or an e-mail address.
// Addresses must begin with a letter or digit: at a line start "<!" and "<?" open HTML blocks
// before CommonMark looks for an autolink. Script and data addresses are no link the text may
// make: their "<" is escaped, as the Markdown link writer refuses them.
bool startsAutolink(const std::vector<std::string_view>& characters, std::size_t index) {
    if (index + 1 >= characters.size() || characters[index + 1].size() != 1 ||
        !isAsciiAlnum(characters[index + 1][0])) {
        return false;
    }
    std::string inner;
    for (std::size_t i = index + 1; i < characters.size(); ++i) {
        const std::string_view c = characters[i];
        if (c == ">") {
            if (isEmailAddress(inner))
                return true;
            const std::string probe = addressProbe(inner);
            return isAbsoluteURI(inner, true) && !probe.starts_with("javascript:") &&
                   !probe.starts_with("vbscript:") && !probe.starts_with("data:");
        }
        if (c == "<" || isWhitespaceCharacter(c))
            return false;
        inner += c;
    }
    return false;
}

bool startsEntity(const std::vector<std::string_view>& characters, std::size_t index) {
    std::size_t count = 0;
    for (std::size_t i = index + 1; i < characters.size(); ++i) {
        const std::string_view c = characters[i];
        if (c == ";")
            return count >= 1;
        if (count == 32 || c.size() != 1 || !(isAsciiAlnum(c[0]) || c[0] == '#'))
            return false;
        ++count;
    }
    return false;
}

} // namespace

bool isEmailAddress(std::string_view text) {
    const auto at = text.find('@');
    if (at == 0 || at == std::string_view::npos)
        return false;
    static constexpr std::string_view localSpecials = ".!#$%&'*+/=?^_`{|}~-";
    for (char c : text.substr(0, at)) {
        if (!isAsciiAlnum(c) && localSpecials.find(c) == std::string_view::npos)
            return false;
    }
    std::string_view domain = text.substr(at + 1);
    while (true) {
        const auto dot = domain.find('.');
        if (!isDomainLabel(domain.substr(0, dot)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        domain.remove_prefix(dot + 1);
    }
}

bool isAbsoluteURI(std::string_view text, bool allowControls) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon < 2 || colon > 32)
        return false;
    const char first = text[0];
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')))
        return false;
    for (char c : text.substr(1, colon - 1)) {
        if (!isAsciiAlnum(c) && c != '+' && c != '.' && c != '-')
            return false;
    }
    std::size_t pos = colon + 1;
    while (pos < text.size()) {
        const char32_t c = decodeAt(text, pos);
        if (c == '<' || c == '>' || isUnicodeWhitespace(c))
            return false;
        if (!allowControls && c < 0x20)
            return false;
    }
    return true;
}

std::string escapeText(std::string_view text, bool escapePipes, bool keepTrailingLessThan) {
    const std::vector<std::string_view> characters = graphemes(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string_view c = characters[i];
        const std::string_view prev = i > 0 ? characters[i - 1] : std::string_view();
        const std::string_view next = i + 1 < characters.size() ? characters[i + 1] : std::string_view();
        const bool hasPrev = i > 0;
        const bool hasNext = i + 1 < characters.size();
        bool escape = false;
        if (c == "<" && hasNext && startsAutolink(characters, i)) {
            // An autolink's content is literal: copy it through its closing ">".
            while (i < characters.size() && characters[i] != ">")
                out += characters[i++];
            out += '>';
            continue;
        }
        if (c == ":" || c == ".") {
            // A bare URL would be autolinked by GFM, which reads it up to the next space or
            // "<" and so can swallow the opening of whatever is written after it; a text that
            // was no link in the mail stays none.
            const auto is = [&](std::size_t at, std::string_view expected) {
                return at < characters.size() && characters[at] == expected;
            };
            if (c == ":") {
                escape = is(i + 1, "/") && is(i + 2, "/") && hasPrev && prev.size() == 1 &&
                         isLetter(static_cast<unsigned char>(prev[0]));
            } else {
                escape = i >= 3 && is(i - 3, "w") && is(i - 2, "w") && is(i - 1, "w") &&
                         (i == 3 || !isLetterOrNumber(characters[i - 4]));
            }
        } else if (c == "*" || c == "`" || c == "[" || c == "]") {
            escape = true;
        } else if (c == "\\") {
            escape = !hasNext || isSingleAsciiPunctuation(next);
        } else if (c == "_") {
            escape = !(hasPrev && hasNext && isLetterOrNumber(prev) && isLetterOrNumber(next));
        } else if (c == "~") {
            escape = !(hasPrev && hasNext && isWhitespaceCharacter(prev) && isWhitespaceCharacter(next));
        } else if (c == "<") {
            escape = hasNext ? isLetter(firstScalar(next)) || next == "!" || next == "/" || next == "?"
                             : !keepTrailingLessThan;
        } else if (c == "&") {
            escape = startsEntity(characters, i);
        } else if (c == "|") {
            escape = escapePipes;
        }
        if (escape && c == "<") {
            // As an entity, not a backslash escape: GFM's bare-URL autolinks can swallow a
            // backslash that follows a URL and leave the "<" to open a tag.
            out += "&lt;";
            continue;
        }
        if (escape)
            out += '\\';
        out += c;
    }
    return out;
}

namespace {

std::string withBackslashAt(std::string_view line, std::size_t at) {
    std::string out;
    out.reserve(line.size() + 1);
    out.append(line.substr(0, at));
    out += '\\';
    out.append(line.substr(at));
    return out;
}

} // namespace

std::string escapeLineStart(std::string_view line) {
    if (line.empty())
        return std::string(line);
    const std::string_view rest = line.substr(1);
    const auto onlyOf = [](std::string_view text, char repeated) {
        return text.find_first_not_of(std::string{repeated, ' '}) == std::string_view::npos;
    };
    switch (line[0]) {
    case '#': {
        const std::size_t hashes = std::min(line.find_first_not_of('#'), line.size());
        const std::string_view after = line.substr(hashes);
        if (hashes <= 6 && (after.empty() || after[0] == ' '))
            return withBackslashAt(line, 0);
        return std::string(line);
    }
    case '>':
        return withBackslashAt(line, 0);
    case '-':
    case '+':
        if (rest.empty() || rest[0] == ' ' || (line[0] == '-' && onlyOf(rest, '-'))) {
            return withBackslashAt(line, 0);
        }
        return std::string(line);
    case '=':
        if (onlyOf(rest, '='))
            return withBackslashAt(line, 0);
        return std::string(line);
    default:
        break;
    }
    if (line[0] >= '0' && line[0] <= '9') {
        const std::size_t digits = std::min(line.find_first_not_of("0123456789"), line.size());
        if (digits < 10 && digits < line.size() && (line[digits] == '.' || line[digits] == ')') &&
            (digits + 1 == line.size() || line[digits + 1] == ' ')) {
            return withBackslashAt(line, digits);
        }
    }
    return std::string(line);
}

std::string linkDestination(std::string_view address) {
    const std::string cleaned = withoutNewlinesAndTabs(address);
    std::string out;
    out.reserve(cleaned.size());
    for (char c : cleaned) {
        switch (c) {
        case ' ':
            out += "%20";
            break;
        case '<':
            out += "%3C";
            break;
        case '>':
            out += "%3E";
            break;
        case '(':
        case ')':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string_view trimmingTrailingSpaces(std::string_view text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::size_t longestRun(char character, std::string_view text) {
    std::size_t longest = 0;
    std::size_t current = 0;
    for (char c : text) {
        current = c == character ? current + 1 : 0;
        longest = std::max(longest, current);
    }
    return longest;
}

} // namespace corvane::markdown
