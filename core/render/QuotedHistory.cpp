#include "core/render/QuotedHistory.h"

#include "core/render/MessageMarkdownRenderer.h"
#include "core/text/UnicodeText.h"

namespace corvane {
namespace {

using unicode::Regex;

std::string trimmed(std::string_view line) {
    return unicode::trim(line, unicode::isWhitespace);
}

bool isBlank(std::string_view line) {
    return trimmed(line).empty();
}

const Regex& separatorPattern() {
    static const Regex pattern("^-{2,}\\s*Original Message\\s*-{2,}$", Regex::Options::caseInsensitive);
    return pattern;
}

const Regex& attributionPattern() {
    static const Regex pattern("^On .{1,200} wrote:$");
    return pattern;
}

bool startsWithQuote(std::string_view line) {
    return trimmed(line).starts_with('>');
}

bool isHeaderBlockStart(const std::vector<std::string>& lines, std::size_t index,
                        const std::string& normalized) {
    static const Regex fromPattern("^From: .+");
    static const Regex headerPattern("^(Sent|Date|To|Cc|Subject):");
    if (!normalized.starts_with("From: ") || !fromPattern.search(normalized))
        return false;
    if (index > 0) {
        const std::string& before = lines[index - 1];
        const bool blank = normalizedForMatching(trimmed(before)).empty();
        if (!blank && unicode::lowercased(before).find("forwarded message") == std::string::npos)
            return false;
    }
    for (std::size_t next = index + 1; next <= index + 4 && next < lines.size(); ++next)
        if (headerPattern.search(normalizedForMatching(trimmed(lines[next]))))
            return true;
    return false;
}

} // namespace

std::string normalizedForMatching(std::string_view trimmedLine) {
    if (trimmedLine.find_first_of("*_~<\\") == std::string_view::npos)
        return std::string(trimmedLine);
    static const Regex inlineTags("</?(strong|em|del|u|span|mark|sup|sub)\\b[^>]*>");
    static const Regex emphasis("(?<!\\\\)(\\*+|~~)");
    static const Regex escapedPunctuation("\\\\([!-/:-@\\[-`{-~])");
    std::string text(trimmedLine);
    if (text.ends_with('\\'))
        text.pop_back();
    // Each pass only where its pattern can match at all.
    if (text.find('<') != std::string::npos)
        text = inlineTags.replaceAll(text, "");
    if (text.find_first_of("*~") != std::string::npos)
        text = emphasis.replaceAll(text, "");
    if (text.find('\\') != std::string::npos)
        text = escapedPunctuation.replaceAll(text, "$1");
    return trimmed(text);
}

std::optional<std::string> firstNonBlankLine(std::size_t index, const std::vector<std::string>& lines) {
    for (std::size_t next = index + 1; next < lines.size(); ++next) {
        std::string text = trimmed(lines[next]);
        if (!text.empty())
            return text;
    }
    return std::nullopt;
}

bool quoteIsInterleaved(const std::vector<std::string>& lines, std::size_t index) {
    bool ownTextSeen = false;
    for (std::size_t next = index + 1; next < lines.size(); ++next) {
        const std::string text = trimmed(lines[next]);
        if (text.empty())
            continue;
        if (text.starts_with('>')) {
            if (ownTextSeen)
                return true;
            continue;
        }
        const std::string normalized = normalizedForMatching(text);
        if ((normalized.starts_with("On ") && attributionPattern().search(normalized)) ||
            (normalized.starts_with("--") && separatorPattern().search(normalized)))
            return false;
        ownTextSeen = true;
    }
    return false;
}

std::optional<std::size_t> quotedHistoryStart(const std::vector<std::string>& lines) {
    // onlyQuotesAfter[i]: every line after i is blank or quoted (one pass, not one per line).
    std::vector<bool> onlyQuotesAfter(lines.size(), true);
    for (std::size_t index = lines.size(); index-- > 1;)
        onlyQuotesAfter[index - 1] =
            onlyQuotesAfter[index] && (isBlank(lines[index]) || startsWithQuote(lines[index]));

    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string t = trimmed(lines[index]);
        const std::string normalized = normalizedForMatching(t);
        // The anchored patterns are tried only on lines that can begin a match.
        if (normalized.starts_with("--") && separatorPattern().search(normalized))
            return index;
        if (normalized.starts_with("On ") && attributionPattern().search(normalized)) {
            const auto next = firstNonBlankLine(index, lines);
            if (next && next->starts_with('>') && !quoteIsInterleaved(lines, index))
                return index;
        }
        if (isHeaderBlockStart(lines, index, normalized))
            return index;
        if (t.starts_with('>') && onlyQuotesAfter[index])
            return index;
    }
    return std::nullopt;
}

std::string markQuotedHistory(std::string_view markdown) {
    if (markdown.empty())
        return std::string();
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const auto end = markdown.find('\n', start);
        lines.emplace_back(
            markdown.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    const auto start = quotedHistoryStart(lines);
    if (!start || *start == 0)
        return std::string(markdown);

    std::size_t headEnd = *start;
    while (headEnd > 0 && lines[headEnd - 1].empty())
        --headEnd;
    std::size_t historyStart = *start;
    while (historyStart < lines.size() && lines[historyStart].empty())
        ++historyStart;

    std::string out;
    for (std::size_t i = 0; i < headEnd; ++i)
        out += lines[i] + "\n";
    out += "\n";
    out += MessageMarkdownRenderer::quotedHistoryMarker;
    for (std::size_t i = historyStart; i < lines.size(); ++i)
        out += "\n" + lines[i];
    return out;
}

} // namespace corvane
