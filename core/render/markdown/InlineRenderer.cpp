#include "core/render/markdown/InlineRenderer.h"

#include "core/platform/AsciiText.h"
#include "core/platform/Utf8.h"
#include "core/render/markdown/MarkdownEscaping.h"
#include "core/render/markdown/MarkdownText.h"

#include <algorithm>
#include <map>

namespace corvane::markdown {

namespace {

bool isCollapsedWhitespace(char32_t c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == 0xA0;
}

} // namespace

InlineItems normalizeInlines(InlineItems items) {
    // The items kept are written over the items read, which they never pass: a paragraph of many
    // items is not held twice.
    std::size_t kept = 0;
    const auto keep = [&](InlineItem& item) {
        if (&items[kept] != &item)
            items[kept] = std::move(item);
        ++kept;
    };
    const auto stripTrailingSpaces = [&] {
        while (kept > 0 && items[kept - 1].kind == InlineItem::Kind::text &&
               items[kept - 1].text.ends_with(' ')) {
            items[kept - 1].text.pop_back();
            if (items[kept - 1].text.empty())
                --kept;
        }
    };
    bool afterWhitespace = true;
    for (InlineItem& item : items) {
        switch (item.kind) {
        case InlineItem::Kind::text: {
            std::string text;
            text.reserve(item.text.size());
            std::size_t pos = 0;
            while (pos < item.text.size()) {
                const std::size_t start = pos;
                const char32_t c = decodeAt(item.text, pos);
                if (isCollapsedWhitespace(c)) {
                    if (!afterWhitespace)
                        text += ' ';
                    afterWhitespace = true;
                } else {
                    if (c == U'\uFFFD') {
                        utf8::append(text, c); // invalid bytes stay out of the output
                    } else {
                        text.append(item.text, start, pos - start);
                    }
                    afterWhitespace = false;
                }
            }
            if (!text.empty()) {
                item.text = std::move(text);
                keep(item);
            }
            break;
        }
        case InlineItem::Kind::lineBreak:
            stripTrailingSpaces();
            if (kept > 0)
                keep(item);
            afterWhitespace = true;
            break;
        case InlineItem::Kind::image:
            keep(item);
            afterWhitespace = false;
            break;
        }
    }
    while (true) {
        stripTrailingSpaces();
        if (kept == 0 || items[kept - 1].kind != InlineItem::Kind::lineBreak)
            break;
        --kept;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
    return items;
}

namespace {

void countLeafColors(const InlineItems& items, std::map<std::string, std::size_t>& colors,
                     std::map<std::string, std::size_t>& backgrounds) {
    for (const InlineItem& item : items) {
        if (item.kind != InlineItem::Kind::text || item.style->link)
            continue;
        const std::size_t scalars = utf8::length(item.text);
        colors[item.style->color.value_or("")] += scalars;
        backgrounds[item.style->background.value_or("")] += scalars;
    }
}

std::optional<std::string> dominant(const std::map<std::string, std::size_t>& counts) {
    const auto none = counts.find("");
    const std::size_t uncoloured = none == counts.end() ? 0 : none->second;
    const std::pair<const std::string, std::size_t>* best = nullptr;
    for (const auto& entry : counts) {
        if (entry.first.empty())
            continue;
        if (best == nullptr || entry.second > best->second)
            best = &entry; // ties: first in order
    }
    if (best == nullptr || best->second <= uncoloured)
        return std::nullopt;
    return best->first;
}

} // namespace

BaseColors dominantColors(const std::vector<BlockOp>& ops) {
    std::map<std::string, std::size_t> colors;
    std::map<std::string, std::size_t> backgrounds;
    for (const BlockOp& op : ops) {
        if (op.kind != BlockOp::Kind::leaf)
            continue;
        const LeafBlock& leaf = op.leaf;
        if (leaf.kind == LeafBlock::Kind::paragraph || leaf.kind == LeafBlock::Kind::heading) {
            countLeafColors(leaf.items, colors, backgrounds);
        } else if (leaf.kind == LeafBlock::Kind::table) {
            for (const TableRow& row : leaf.rows()) {
                for (const TableCell& cell : row)
                    countLeafColors(cell, colors, backgrounds);
            }
        }
    }
    return {dominant(colors), dominant(backgrounds)};
}

namespace {

InlineFormat format(InlineFormat::Kind kind, std::string value = {}) {
    InlineFormat made;
    made.kind = kind;
    made.value = std::move(value);
    return made;
}

} // namespace

InlineFormats inlineFormats(const InlineStyle& style, bool inlineHTML, const BaseColors& base) {
    using Kind = InlineFormat::Kind;
    InlineFormats formats;
    if (style.link) {
        formats.push_back(format(Kind::link));
        formats.back().link = *style.link;
    }
    if (inlineHTML) {
        if (style.color && !style.link && (!base.color || *style.color != *base.color)) {
            formats.push_back(format(Kind::color, *style.color));
        }
        if (style.background && (!base.background || *style.background != *base.background)) {
            formats.push_back(format(Kind::background, *style.background));
        }
        if (style.mark)
            formats.push_back(format(Kind::mark));
        if (style.underline && !style.link)
            formats.push_back(format(Kind::underline));
        if (style.superscripted)
            formats.push_back(format(Kind::superscripted));
        if (style.subscripted)
            formats.push_back(format(Kind::subscripted));
    }
    if (style.strike)
        formats.push_back(format(Kind::strike));
    if (style.bold)
        formats.push_back(format(Kind::bold));
    if (style.italic)
        formats.push_back(format(Kind::italic));
    return formats;
}

namespace {

struct Content {
    enum class Kind { text, code, raw, autolink, lineBreak };
    Kind kind = Kind::text;
    std::string value;
};

struct Run {
    InlineFormats formats;
    Content content;
};

struct Token {
    enum class Kind { open, close, content };
    Kind kind = Kind::content;
    InlineFormat format; // open and close
    std::size_t pair = 0;
    std::string text; // content, already rendered
};

bool contains(const InlineFormats& formats, const InlineFormat& format) {
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

bool isWhitespaceLike(const Run& run) {
    return (run.content.kind == Content::Kind::text && run.content.value == " ") ||
           run.content.kind == Content::Kind::lineBreak;
}

// Emphasis, links and spans never begin or end on a space or a line break.
void shareFormatsAcrossSpaces(std::vector<Run>& runs) {
    std::size_t i = 0;
    while (i < runs.size()) {
        if (!isWhitespaceLike(runs[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < runs.size() && isWhitespaceLike(runs[end]))
            ++end;
        static const InlineFormats none;
        const InlineFormats& before = i > 0 ? runs[i - 1].formats : none;
        const InlineFormats& after = end < runs.size() ? runs[end].formats : none;
        InlineFormats common;
        for (const InlineFormat& format : before) {
            if (contains(after, format))
                common.push_back(format);
        }
        for (std::size_t k = i; k < end; ++k) {
            InlineFormats& own = runs[k].formats;
            std::erase_if(own, [&](const InlineFormat& format) { return !contains(common, format); });
        }
        i = end;
    }
}

std::optional<std::string> autolinkTarget(std::string_view visible, const std::string& href) {
    const std::string_view text = trimSpacesAndTabs(visible);
    if (ascii::lowercased(std::string_view(href).substr(0, 7)) == "mailto:") {
        const std::string_view address = std::string_view(href).substr(7);
        if ((text == address || text == href) && isEmailAddress(address))
            return std::string(address);
        return std::nullopt;
    }
    const bool same = text == href || std::string(text) + "/" == href || href + "/" == text;
    if (same && isAbsoluteURI(href, false))
        return href;
    return std::nullopt;
}

void collapseAutolinks(std::vector<Run>& runs) {
    std::vector<Run> out;
    out.reserve(runs.size());
    std::size_t i = 0;
    while (i < runs.size()) {
        const Run& first = runs[i];
        if (first.formats.empty() || first.formats.front().kind != InlineFormat::Kind::link) {
            out.push_back(std::move(runs[i++]));
            continue;
        }
        const LinkTarget target = first.formats.front().link;
        std::size_t end = i;
        bool plain = true;
        std::string visible;
        while (end < runs.size() && !runs[end].formats.empty() &&
               runs[end].formats.front().kind == InlineFormat::Kind::link &&
               runs[end].formats.front().link == target) {
            plain = plain && runs[end].formats.size() == 1 && runs[end].content.kind == Content::Kind::text;
            if (plain)
                visible += runs[end].content.value;
            ++end;
        }
        const auto autolink = plain ? autolinkTarget(visible, target.href) : std::nullopt;
        if (autolink) {
            out.push_back({{}, {Content::Kind::autolink, *autolink}});
        } else {
            for (std::size_t k = i; k < end; ++k)
                out.push_back(std::move(runs[k]));
        }
        i = end;
    }
    runs = std::move(out);
}

void mergeRuns(std::vector<Run>& runs) {
    std::vector<Run> out;
    out.reserve(runs.size());
    for (Run& run : runs) {
        if (!out.empty() && out.back().formats == run.formats &&
            out.back().content.kind == run.content.kind &&
            (run.content.kind == Content::Kind::text || run.content.kind == Content::Kind::code)) {
            out.back().content.value += run.content.value;
        } else {
            out.push_back(std::move(run));
        }
    }
    runs = std::move(out);
}

char delimiterOf(const InlineFormat& format) {
    switch (format.kind) {
    case InlineFormat::Kind::strike:
        return '~';
    case InlineFormat::Kind::bold:
    case InlineFormat::Kind::italic:
        return '*';
    default:
        return 0;
    }
}

bool isDelimiterPunctuation(std::string_view character) {
    std::size_t pos = 0;
    while (pos < character.size()) {
        if (!isPunctuationOrSymbol(decodeAt(character, pos)))
            return false;
    }
    return !character.empty();
}

bool isWhitespaceCharacter(std::string_view character) {
    return isUnicodeWhitespace(firstScalar(character));
}

// Pairs whose delimiters CommonMark would not read as opening or closing emphasis.
std::vector<std::size_t> unflankedPairs(const std::vector<Token>& tokens,
                                        const std::vector<std::string>& texts,
                                        const std::vector<bool>& demoted) {
    const std::size_t n = tokens.size();
    // Nearest non-empty text at or before / at or after each index, found once.
    std::vector<std::ptrdiff_t> previous(n), following(n);
    std::ptrdiff_t last = -1;
    for (std::size_t i = 0; i < n; ++i) {
        if (!texts[i].empty())
            last = static_cast<std::ptrdiff_t>(i);
        previous[i] = last;
    }
    last = -1;
    for (std::size_t i = n; i-- > 0;) {
        if (!texts[i].empty())
            last = static_cast<std::ptrdiff_t>(i);
        following[i] = last;
    }
    const auto delimiter = [&](std::size_t i) -> char {
        const Token& token = tokens[i];
        if (token.kind == Token::Kind::content || demoted[token.pair])
            return 0;
        return delimiterOf(token.format);
    };
    std::vector<std::size_t> unflanked;
    std::size_t i = 0;
    while (i < n) {
        const char kind = delimiter(i);
        if (kind == 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        bool opens = false;
        bool closes = false;
        while (end < n && delimiter(end) == kind) {
            (tokens[end].kind == Token::Kind::open ? opens : closes) = true;
            ++end;
        }
        const std::string_view p = i > 0 && previous[i - 1] >= 0 ? lastGrapheme(texts[previous[i - 1]]) : "";
        const std::string_view nx =
            end < n && following[end] >= 0 ? firstGrapheme(texts[following[end]]) : "";
        const bool pWhitespaceOrMissing = p.empty() || isWhitespaceCharacter(p);
        const bool nWhitespaceOrMissing = nx.empty() || isWhitespaceCharacter(nx);
        const bool canOpen = !nWhitespaceOrMissing && (!isDelimiterPunctuation(nx) || pWhitespaceOrMissing ||
                                                       isDelimiterPunctuation(p));
        const bool canClose = !pWhitespaceOrMissing && (!isDelimiterPunctuation(p) || nWhitespaceOrMissing ||
                                                        isDelimiterPunctuation(nx));
        if ((opens && closes) || (opens && !canOpen) || (closes && !canClose)) {
            for (std::size_t k = i; k < end; ++k)
                unflanked.push_back(tokens[k].pair);
        }
        i = end;
    }
    return unflanked;
}

} // namespace

InlineRenderer::InlineRenderer(Mode mode, bool inlineHTML, BaseColors base)
    : mode_(mode), inlineHTML_(inlineHTML), base_(std::move(base)) {}

std::string InlineRenderer::render(const InlineItems& items) const {
    const bool tableCell = mode_ == Mode::tableCell;
    // Pipes split GFM table cells wherever they stand, destinations included.
    const auto cellSafe = [&](std::string text) {
        if (!tableCell || text.find('|') == std::string::npos)
            return text;
        std::string out;
        for (char c : text) {
            if (c == '|')
                out += '\\';
            out += c;
        }
        return out;
    };

    // Runs from items.
    std::vector<Run> runs;
    runs.reserve(items.size() + 2);
    for (const InlineItem& item : items) {
        InlineStyle style = *item.style;
        if (mode_ == Mode::heading)
            style.bold = false;
        const InlineFormats formats = inlineFormats(style, inlineHTML_, base_);
        switch (item.kind) {
        case InlineItem::Kind::text: {
            std::string_view text = item.text;
            const bool leading = text.starts_with(' ');
            if (leading)
                text.remove_prefix(1);
            const bool trailing = !text.empty() && text.ends_with(' ');
            if (trailing)
                text.remove_suffix(1);
            if (leading)
                runs.push_back({formats, {Content::Kind::text, " "}});
            if (!text.empty()) {
                runs.push_back(
                    {formats, {style.code ? Content::Kind::code : Content::Kind::text, std::string(text)}});
            }
            if (trailing)
                runs.push_back({formats, {Content::Kind::text, " "}});
            break;
        }
        case InlineItem::Kind::lineBreak:
            switch (mode_) {
            case Mode::paragraph:
                runs.push_back({formats, {Content::Kind::lineBreak, {}}});
                break;
            case Mode::heading:
                runs.push_back({formats, {Content::Kind::text, " "}});
                break;
            case Mode::tableCell:
                runs.push_back({formats, {Content::Kind::raw, "<br>"}});
                break;
            }
            break;
        case InlineItem::Kind::image:
            runs.push_back({formats,
                            {Content::Kind::raw, "![" + escapeText(item.text, tableCell) + "](" +
                                                     cellSafe(item.destination()) + ")"}});
            break;
        }
    }
    shareFormatsAcrossSpaces(runs);
    collapseAutolinks(runs);
    mergeRuns(runs);

    // Tokens: a format shared by consecutive runs stays open across them.
    struct Open {
        InlineFormat format;
        std::size_t pair;
    };
    std::vector<Token> tokens;
    std::vector<Open> stack;
    std::size_t pairs = 0;
    const auto sameFormats = [](const Run& a, const Run& b) { return a.formats == b.formats; };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        std::size_t lowest = stack.size();
        for (std::size_t s = 0; s < stack.size(); ++s) {
            if (!contains(run.formats, stack[s].format)) {
                lowest = s;
                break;
            }
        }
        while (stack.size() > lowest) {
            tokens.push_back({Token::Kind::close, stack.back().format, stack.back().pair, {}});
            stack.pop_back();
        }
        for (const InlineFormat& format : run.formats) {
            const bool open =
                std::any_of(stack.begin(), stack.end(), [&](const Open& o) { return o.format == format; });
            if (open)
                continue;
            tokens.push_back({Token::Kind::open, format, pairs, {}});
            stack.push_back({format, pairs++});
        }
        std::string text;
        switch (run.content.kind) {
        case Content::Kind::text: {
            const bool nextIsSharedAutolink =
                r + 2 < runs.size() && runs[r + 1].content.kind == Content::Kind::autolink &&
                runs[r + 2].content.kind == Content::Kind::text && run.content.value.ends_with('<') &&
                runs[r + 2].content.value.starts_with('>') && sameFormats(run, runs[r + 1]) &&
                sameFormats(runs[r + 2], runs[r + 1]);
            text = escapeText(run.content.value, tableCell, nextIsSharedAutolink);
            break;
        }
        case Content::Kind::code: {
            std::string code = run.content.value;
            const std::string fence(longestRun('`', code) + 1, '`');
            if (code.starts_with('`') || code.ends_with('`'))
                code = " " + code + " ";
            text = fence + cellSafe(std::move(code)) + fence;
            break;
        }
        case Content::Kind::raw:
            text = run.content.value;
            break;
        case Content::Kind::autolink: {
            const bool bracketed =
                r > 0 && r + 1 < runs.size() && runs[r - 1].content.kind == Content::Kind::text &&
                runs[r - 1].content.value.ends_with('<') && runs[r + 1].content.kind == Content::Kind::text &&
                runs[r + 1].content.value.starts_with('>') && sameFormats(run, runs[r - 1]) &&
                sameFormats(run, runs[r + 1]);
            text = bracketed ? run.content.value : "<" + run.content.value + ">";
            break;
        }
        case Content::Kind::lineBreak:
            text = "\\\n";
            break;
        }
        tokens.push_back({Token::Kind::content, {}, 0, std::move(text)});
    }
    while (!stack.empty()) {
        tokens.push_back({Token::Kind::close, stack.back().format, stack.back().pair, {}});
        stack.pop_back();
    }

    // Delimiter texts, with pairs that cannot open or close demoted.
    const auto delimiterText = [&](const Token& token, bool demoted) -> std::string {
        const bool opening = token.kind == Token::Kind::open;
        using Kind = InlineFormat::Kind;
        switch (token.format.kind) {
        case Kind::link:
            if (demoted && !inlineHTML_)
                return {};
            return opening ? "[" : "](" + cellSafe(linkDestination(token.format.link.href)) + ")";
        case Kind::color:
            return opening ? "<span style=\"color: " + token.format.value + "\">" : "</span>";
        case Kind::background:
            return opening ? "<span style=\"background-color: " + token.format.value + "\">" : "</span>";
        case Kind::mark:
            return opening ? "<mark>" : "</mark>";
        case Kind::underline:
            return opening ? "<u>" : "</u>";
        case Kind::superscripted:
            return opening ? "<sup>" : "</sup>";
        case Kind::subscripted:
            return opening ? "<sub>" : "</sub>";
        case Kind::strike:
            if (demoted)
                return inlineHTML_ ? (opening ? "<del>" : "</del>") : "";
            return "~~";
        case Kind::bold:
            if (demoted)
                return inlineHTML_ ? (opening ? "<strong>" : "</strong>") : "";
            return "**";
        case Kind::italic:
            if (demoted)
                return inlineHTML_ ? (opening ? "<em>" : "</em>") : "";
            return "*";
        }
        return {};
    };
    const auto texts = [&](const std::vector<bool>& demoted) {
        std::vector<std::string> out;
        out.reserve(tokens.size());
        for (const Token& token : tokens) {
            out.push_back(token.kind == Token::Kind::content ? token.text
                                                             : delimiterText(token, demoted[token.pair]));
        }
        return out;
    };
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string out;
        for (const std::string& part : parts)
            out += part;
        return out;
    };

    std::vector<bool> demoted(pairs, false);
    for (int attempt = 1; attempt <= 4; ++attempt) {
        const std::vector<std::string> rendered = texts(demoted);
        const std::vector<std::size_t> unflanked = unflankedPairs(tokens, rendered, demoted);
        if (unflanked.empty())
            return joined(rendered);
        if (attempt == 3) {
            std::fill(demoted.begin(), demoted.end(), true);
        } else {
            for (std::size_t pair : unflanked)
                demoted[pair] = true;
        }
    }
    return joined(texts(demoted));
}

} // namespace corvane::markdown
