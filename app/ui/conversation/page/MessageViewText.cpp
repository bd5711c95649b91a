#include "app/ui/conversation/page/MessageViewText.h"

#include "app/ui/conversation/page/MessageFileProperties.h"
#include "core/platform/Utf8.h"
#include "core/text/UnicodeText.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace corvane {
namespace {

std::string shortName(const std::string& value) {
    const std::size_t angle = value.find('<');
    if (angle == std::string::npos) {
        return value;
    }
    std::string name = unicode::trim(std::string_view(value).substr(0, angle),
                                     [](char32_t c) { return c == U' ' || c == U'"' || c == U'\''; });
    return name.empty() ? value : name;
}

std::string joined(const std::vector<std::string>& values, std::string_view separator) {
    std::string text;
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (index > 0) {
            text += separator;
        }
        text += values[index];
    }
    return text;
}

std::vector<std::pair<std::string, std::vector<std::string>>> groups(const std::vector<std::string>& to,
                                                                     const std::vector<std::string>& cc) {
    std::vector<std::pair<std::string, std::vector<std::string>>> result;
    if (!to.empty()) {
        result.emplace_back("To", to);
    }
    if (!cc.empty()) {
        result.emplace_back("Cc", cc);
    }
    return result;
}

std::string lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

std::string recipientsText(const std::vector<std::string>& to, const std::vector<std::string>& cc) {
    std::vector<std::string> parts;
    for (const auto& [label, values] : groups(to, cc)) {
        std::vector<std::string> names;
        std::transform(values.begin(), values.end(), std::back_inserter(names), shortName);
        parts.push_back(label + " " + joined(names, ", "));
    }
    return joined(parts, " \u00B7 ");
}

std::string recipientsHelp(const std::vector<std::string>& to, const std::vector<std::string>& cc) {
    std::vector<std::string> parts;
    for (const auto& [label, values] : groups(to, cc)) {
        parts.push_back(label + ": " + joined(values, ", "));
    }
    return joined(parts, "\n");
}

namespace {

// Every scan below reads its text once from left to right: a message file may be megabytes of
// unmatched brackets or comment openers, and backtracking over them would be quadratic.

bool isWordByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) || c == '_';
}

bool isSpaceByte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Whether `text` at `at` starts with the lower-case ASCII `word`, in any case.
bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) {
        return false;
    }
    for (std::size_t index = 0; index < word.size(); ++index) {
        if (std::tolower(static_cast<unsigned char>(text[at + index])) != word[index]) {
            return false;
        }
    }
    return true;
}

std::string replacedAll(std::string_view text, std::string_view what, std::string_view with) {
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
        result.append(text.substr(from, at - from)).append(with);
        from = at + what.size();
    }
    return result.append(text.substr(from));
}

// "<!--" up to the nearest "-->" after it, each as one space; an unclosed opener stays.
std::string withoutComments(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    while (true) {
        const std::size_t open = text.find("<!--", from);
        const std::size_t close = open == std::string_view::npos ? open : text.find("-->", open + 4);
        if (close == std::string_view::npos) {
            break;
        }
        result.append(text.substr(from, open - from)).append(" ");
        from = close + 3;
    }
    return result.append(text.substr(from));
}

// `<style…>…</style>` and `<script…>…</script>` (any case, the opener's name as a prefix) as one
// space each.
std::string withoutStyleAndScriptBlocks(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    std::size_t scan = 0;
    // What failed once fails for every later start too: no '>' or no closing tag after a point.
    std::size_t nextCloseBracket = 0;
    bool bracketKnown = false;
    std::map<std::string, std::size_t> closingFailedFrom;
    for (std::size_t at = lowered.find('<', scan); at != std::string::npos; at = lowered.find('<', scan)) {
        scan = at + 1;
        std::string_view name;
        if (lowered.compare(at + 1, 5, "style") == 0) {
            name = "style";
        } else if (lowered.compare(at + 1, 6, "script") == 0) {
            name = "script";
        } else {
            continue;
        }
        if (!bracketKnown || (nextCloseBracket != std::string::npos && nextCloseBracket <= at)) {
            nextCloseBracket = lowered.find('>', at + 1 + name.size());
            bracketKnown = true;
        }
        if (nextCloseBracket == std::string::npos) {
            break;
        }
        const std::string closing = "</" + std::string(name) + ">";
        if (const auto failed = closingFailedFrom.find(closing);
            failed != closingFailedFrom.end() && failed->second <= nextCloseBracket + 1) {
            continue;
        }
        const std::size_t end = lowered.find(closing, nextCloseBracket + 1);
        if (end == std::string::npos) {
            closingFailedFrom[closing] = nextCloseBracket + 1;
            continue;
        }
        result.append(text.substr(from, at - from)).append(" ");
        from = end + closing.size();
        scan = from;
        bracketKnown = false;
    }
    return result.append(text.substr(from));
}

// Every `<…>` with at least one character inside as one space.
std::string withoutTags(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    std::size_t scan = 0;
    for (std::size_t at = text.find('<', scan); at != std::string_view::npos; at = text.find('<', scan)) {
        if (at + 1 < text.size() && text[at + 1] == '>') {
            scan = at + 1;
            continue;
        }
        const std::size_t close = text.find('>', at + 1);
        if (close == std::string_view::npos) {
            break;
        }
        result.append(text.substr(from, at - from)).append(" ");
        from = close + 1;
        scan = from;
    }
    return result.append(text.substr(from));
}

// `[text](target)` and `![text](target)` as their text.
std::string withLinksAsText(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t from = 0;
    std::size_t scan = 0;
    for (std::size_t open = text.find('[', scan); open != std::string_view::npos;
         open = text.find('[', scan)) {
        const std::size_t close = text.find(']', open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        // Every opener before this closer meets the same closer and the same next character.
        scan = close + 1;
        if (close + 1 >= text.size() || text[close + 1] != '(') {
            continue;
        }
        const std::size_t end = text.find(')', close + 2);
        if (end == std::string_view::npos) {
            break;
        }
        const std::size_t start = open > from && text[open - 1] == '!' ? open - 1 : open;
        result.append(text.substr(from, start - from)).append(text.substr(open + 1, close - open - 1));
        from = end + 1;
        scan = from;
    }
    return result.append(text.substr(from));
}

// Runs of Markdown marks (`#>*_` and the backtick, `|`, `~`) as one space each.
std::string withoutMarks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    bool inRun = false;
    for (char c : text) {
        const bool mark = c == '#' || c == '>' || c == '*' || c == '_' || c == '`' || c == '|' || c == '~';
        if (mark) {
            if (!inRun) {
                result += ' ';
            }
        } else {
            result += c;
        }
        inRun = mark;
    }
    return result;
}

} // namespace

std::string previewText(const MessageFileDocument& document) {
    std::string text = document.text.substr(0, document.text.find("<!-- quoted-history -->"));
    if (document.isHTML) {
        // From the first "<body" in any case.
        for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
            if (startsWithIgnoringCase(text, at, "<body")) {
                text.erase(0, at);
                break;
            }
        }
        text = withoutTags(withoutStyleAndScriptBlocks(withoutComments(text)));
        text = replacedAll(replacedAll(text, "&nbsp;", " "), "&amp;", "&");
    } else {
        text = splitFrontMatter(text).body;
        text = withoutMarks(withLinksAsText(withoutComments(text)));
    }
    std::vector<std::string> words;
    std::string word;
    for (char32_t c : utf8::decode(text)) {
        if (unicode::isWhitespaceOrNewline(c)) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
            if (words.size() == 60) {
                break;
            }
            continue;
        }
        utf8::append(word, c);
    }
    if (!word.empty() && words.size() < 60) {
        words.push_back(std::move(word));
    }
    return joined(words, " ");
}

namespace {

// Collects block lengths: text adds to the open block, a break closes it (an empty one is
// dropped), whitespace runs count as one character.
class BlockCounter {
public:
    void add(std::string_view text) {
        for (char32_t c : utf8::decode(text)) {
            if (unicode::isWhitespaceOrNewline(c)) {
                space_ = length_ > 0;
                continue;
            }
            length_ += space_ ? 2 : 1;
            space_ = false;
        }
    }
    void close() {
        if (length_ == 0) {
            return;
        }
        if (blocks_.size() < maximumBlocks) {
            blocks_.push_back(length_);
        } else {
            blocks_.back() += length_;
        }
        length_ = 0;
        space_ = false;
    }
    std::vector<std::uint32_t> take() {
        close();
        return std::move(blocks_);
    }

private:
    static constexpr std::size_t maximumBlocks = 4096;
    std::vector<std::uint32_t> blocks_;
    std::uint32_t length_ = 0;
    bool space_ = false;
};

// Whether the tag at `at` (just after its '<', or '</') starts or ends a block of its own.
bool isBlockTag(std::string_view text, std::size_t at) {
    static constexpr std::string_view names[] = {"p",  "br", "div", "li", "tr",    "h1",         "h2",
                                                 "h3", "h4", "h5",  "h6", "table", "blockquote", "pre",
                                                 "ul", "ol", "hr",  "dt", "dd"};
    if (at < text.size() && text[at] == '/') {
        ++at;
    }
    for (std::string_view name : names) {
        if (startsWithIgnoringCase(text, at, name)) {
            const std::size_t end = at + name.size();
            if (end == text.size() || text[end] == '>' || text[end] == '/' || isSpaceByte(text[end])) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::vector<std::uint32_t> visibleTextBlocks(std::string_view text, bool isHTML) {
    BlockCounter blocks;
    if (isHTML) {
        std::string body(text);
        for (std::size_t at = body.find('<'); at != std::string::npos; at = body.find('<', at + 1)) {
            if (startsWithIgnoringCase(body, at, "<body")) {
                body.erase(0, at);
                break;
            }
        }
        body = withoutStyleAndScriptBlocks(withoutComments(body));
        std::size_t from = 0;
        for (std::size_t open = body.find('<'); open != std::string::npos; open = body.find('<', from)) {
            const std::size_t close = body.find('>', open + 1);
            if (close == std::string::npos) {
                break;
            }
            blocks.add(replacedAll(
                replacedAll(std::string_view(body).substr(from, open - from), "&nbsp;", " "), "&amp;", "&"));
            if (isBlockTag(body, open + 1)) {
                blocks.close();
            }
            from = close + 1;
        }
        blocks.add(std::string_view(body).substr(from));
        return blocks.take();
    }
    const std::string body = withLinksAsText(withoutComments(splitFrontMatter(text).body));
    std::size_t start = 0;
    while (start <= body.size()) {
        const std::size_t end = std::min(body.find('\n', start), body.size());
        const std::string_view line = std::string_view(body).substr(start, end - start);
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) {
            blocks.close();
        } else {
            // A list item, quoted line, heading or table row starts a block of its own.
            const char mark = line[first];
            const bool digit = std::isdigit(static_cast<unsigned char>(mark)) != 0;
            if (mark == '-' || mark == '*' || mark == '+' || mark == '>' || mark == '#' || mark == '|' ||
                digit) {
                blocks.close();
            }
            // The lines of a paragraph run on, a space apart.
            blocks.add(" ");
            blocks.add(withoutMarks(line));
        }
        start = end + 1;
    }
    return blocks.take();
}

std::string attachmentPath(std::string_view entry) {
    const std::size_t open = entry.rfind(" (");
    return std::string(open == std::string_view::npos ? entry : entry.substr(0, open));
}

std::string attachmentKey(std::string_view entry) {
    const std::size_t open = entry.rfind(" (");
    if (open == std::string_view::npos || entry.size() < open + 3) {
        return std::string(entry);
    }
    const std::string_view inside = entry.substr(open + 2, entry.size() - open - 3);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= inside.size()) {
        const std::size_t comma = inside.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? inside.size() : comma;
        if (end > start) {
            std::string piece = unicode::trimWhitespaceAndNewlines(inside.substr(start, end - start));
            if (!piece.empty()) {
                pieces.push_back(std::move(piece));
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    if (pieces.size() != 2) {
        return std::string(entry);
    }
    return unicode::lowercased(pieces[0]) + "|" + pieces[1].substr(0, pieces[1].find(' '));
}

namespace {

// The `src` values of `<img …>` tags by their text (any case; the first `src=` with a quoted value
// before the tag's end), one pass.
void appendImageTagSources(std::string_view text, std::vector<std::string>& sources) {
    std::size_t scan = 0;
    // Where a quote character has no partner any more.
    std::size_t noDoubleFrom = std::string_view::npos;
    std::size_t noSingleFrom = std::string_view::npos;
    const auto closingQuote = [&](char quote, std::size_t from) -> std::size_t {
        std::size_t& none = quote == '"' ? noDoubleFrom : noSingleFrom;
        if (none != std::string_view::npos && from >= none) {
            return std::string_view::npos;
        }
        const std::size_t found = text.find(quote, from);
        if (found == std::string_view::npos) {
            none = std::min(none, from);
        }
        return found;
    };
    for (std::size_t at = text.find('<', scan); at != std::string_view::npos; at = text.find('<', scan)) {
        scan = at + 1;
        if (!startsWithIgnoringCase(text, at, "<img") || (at + 4 < text.size() && isWordByte(text[at + 4]))) {
            continue;
        }
        const std::size_t tagEnd = std::min(text.find('>', at + 4), text.size());
        bool matched = false;
        for (std::size_t name = at + 4; name < tagEnd && !matched; ++name) {
            if (!startsWithIgnoringCase(text, name, "src") || isWordByte(text[name - 1])) {
                continue;
            }
            std::size_t cursor = name + 3;
            while (cursor < text.size() && isSpaceByte(text[cursor])) {
                ++cursor;
            }
            if (cursor >= text.size() || text[cursor] != '=') {
                continue;
            }
            ++cursor;
            while (cursor < text.size() && isSpaceByte(text[cursor])) {
                ++cursor;
            }
            if (cursor >= text.size() || (text[cursor] != '"' && text[cursor] != '\'')) {
                continue;
            }
            const std::size_t close = closingQuote(text[cursor], cursor + 1);
            if (close == std::string_view::npos) {
                continue;
            }
            sources.push_back(decodeBasicEntities(text.substr(cursor + 1, close - cursor - 1)));
            scan = close + 1;
            matched = true;
        }
        // Every later opener before this tag's end sees a subset of the same attempts.
        if (!matched) {
            scan = std::max(scan, tagEnd);
        }
    }
}

// The destinations of `![text](target)` and `![text](<target>)`, one pass.
void appendMarkdownImageSources(std::string_view text, std::vector<std::string>& sources) {
    const auto isTargetByte = [](char c) { return c != ')' && c != '>' && !isSpaceByte(c); };
    std::size_t scan = 0;
    for (std::size_t bang = text.find("![", scan); bang != std::string_view::npos;
         bang = text.find("![", scan)) {
        const std::size_t close = text.find(']', bang + 2);
        if (close == std::string_view::npos) {
            break;
        }
        // Every opener before this closer meets the same closer and what follows it.
        scan = close + 1;
        if (close + 1 >= text.size() || text[close + 1] != '(') {
            continue;
        }
        std::size_t cursor = close + 2;
        while (cursor < text.size() && isSpaceByte(text[cursor])) {
            ++cursor;
        }
        if (cursor < text.size() && text[cursor] == '<' && cursor + 1 < text.size() &&
            isTargetByte(text[cursor + 1])) {
            ++cursor;
        }
        std::size_t end = cursor;
        while (end < text.size() && isTargetByte(text[end])) {
            ++end;
        }
        if (end == cursor) {
            continue;
        }
        sources.emplace_back(text.substr(cursor, end - cursor));
        scan = end;
    }
}

} // namespace

std::vector<std::string> imageSources(std::string_view text) {
    std::vector<std::string> sources;
    appendImageTagSources(text, sources);
    appendMarkdownImageSources(text, sources);
    return sources;
}

std::vector<std::string> shownAttachments(const std::vector<std::string>& entries,
                                          const std::optional<std::set<std::string>>& inlineImageKeys,
                                          const std::vector<std::string>& bodyImageSources) {
    std::vector<std::string> shown;
    if (inlineImageKeys) {
        std::copy_if(
            entries.begin(), entries.end(), std::back_inserter(shown),
            [&](const std::string& entry) { return !inlineImageKeys->contains(attachmentKey(entry)); });
        return shown;
    }
    // An HTML file's head names every attachment in its meta elements; only an image the
    // message actually shows (as the file was written, before its images were inlined) counts.
    std::vector<std::string> shownImageNames;
    for (const std::string& source : bodyImageSources) {
        shownImageNames.push_back(lastComponent(source));
        shownImageNames.push_back(attachmentName(source));
    }
    for (const std::string& entry : entries) {
        const std::string key = attachmentKey(entry);
        const std::string name = lastComponent(attachmentPath(entry));
        const bool isImage = key.substr(0, key.find('|')).starts_with("image/");
        const bool inBody = !name.empty() && std::find(shownImageNames.begin(), shownImageNames.end(),
                                                       name) != shownImageNames.end();
        if (!(isImage && inBody)) {
            shown.push_back(entry);
        }
    }
    return shown;
}

std::string attachmentName(std::string_view path) {
    const std::string component = lastComponent(path);
    return unicode::percentDecoded(component).value_or(component);
}

std::optional<std::string> savedAttachmentPath(std::string_view entry) {
    const std::string path = attachmentPath(entry);
    if (!path.starts_with("../attachments/")) {
        return std::nullopt;
    }
    const std::string inside = path.substr(3);
    return unicode::percentDecoded(inside).value_or(inside);
}

double accountHue(std::string_view text) {
    return static_cast<double>(fnv1aHash(fnv1aOffsetBasis, text) % 360u) / 360.0;
}

} // namespace corvane
