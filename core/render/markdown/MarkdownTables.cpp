#include "core/render/markdown/MarkdownTables.h"

#include "core/platform/AsciiText.h"
#include "core/render/markdown/InlineStyles.h"
#include "core/render/markdown/MarkdownText.h"

#include <algorithm>
#include <unordered_set>

namespace corvane::markdown {

namespace {

using StringSet = std::unordered_set<std::string_view>;

const StringSet& skippedElements() {
    static const StringSet set = {
        "head",   "script", "style",    "title",  "template", "noscript", "meta", "link",
        "base",   "object", "embed",    "iframe", "frame",    "frameset", "svg",  "math",
        "canvas", "audio",  "video",    "source", "track",    "map",      "area", "select",
        "option", "input",  "textarea", "o:p",    "noembed",  "noframes",
    };
    return set;
}

const StringSet& blockElements() {
    static const StringSet set = {
        "html",    "body",       "p",        "div",    "section", "article", "header",
        "footer",  "main",       "nav",      "aside",  "address", "figure",  "figcaption",
        "center",  "form",       "fieldset", "legend", "dl",      "dt",      "dd",
        "details", "summary",    "h1",       "h2",     "h3",      "h4",      "h5",
        "h6",      "blockquote", "ul",       "ol",     "li",      "pre",     "hr",
        "table",   "thead",      "tbody",    "tfoot",  "tr",      "td",      "th",
        "caption", "hgroup",     "menu",     "dir",    "listing", "xmp",     "plaintext",
    };
    return set;
}

const StringSet& structuralElements() {
    static const StringSet set = {"table", "ul", "ol", "blockquote", "pre", "h1",    "h2",
                                  "h3",    "h4", "h5", "h6",         "hr",  "iframe"};
    return set;
}

// Padding rows to the widest one may write this many more cells than the table holds;
// beyond it a ragged table is laid out as blocks, so output stays linear in the input.
constexpr std::size_t paddingAllowance = 1024;

} // namespace

std::string tagName(const html::Node& element) {
    return ascii::lowercased(element.name());
}

bool isSkippedElement(std::string_view tag) {
    return skippedElements().contains(tag);
}
bool isBlockElement(std::string_view tag) {
    return blockElements().contains(tag);
}

bool isHiddenElement(const html::Node& element) {
    return isHidden(parseStyleDeclarations(element.attributeOrEmpty("style")),
                    element.hasAttribute("hidden"));
}

std::vector<const html::Node*> tableRows(const html::Node& table) {
    std::vector<const html::Node*> rows;
    for (const html::Node* child = table.firstChild(); child != nullptr; child = child->nextSibling()) {
        if (!child->isElement() || isHiddenElement(*child))
            continue;
        const std::string tag = tagName(*child);
        if (tag == "tr") {
            rows.push_back(child);
        } else if (tag == "thead" || tag == "tbody" || tag == "tfoot") {
            for (const html::Node* row = child->firstChild(); row != nullptr; row = row->nextSibling()) {
                if (row->isElement() && tagName(*row) == "tr" && !isHiddenElement(*row))
                    rows.push_back(row);
            }
        }
    }
    return rows;
}

std::vector<const html::Node*> tableCells(const html::Node& row) {
    std::vector<const html::Node*> cells;
    for (const html::Node* child = row.firstChild(); child != nullptr; child = child->nextSibling()) {
        if (!child->isElement())
            continue;
        const std::string tag = tagName(*child);
        if ((tag == "td" || tag == "th") && !isHiddenElement(*child))
            cells.push_back(child);
    }
    return cells;
}

int columnSpan(const html::Node& cell) {
    const auto span = parseInteger(trimSpacesAndTabs(cell.attributeOrEmpty("colspan")));
    if (!span)
        return 1;
    return static_cast<int>(std::clamp<long long>(*span, 1, 50));
}

bool isSimpleCell(const html::Node& cell) {
    std::size_t textLength = 0;
    int paragraphs = 0;
    for (const html::Node* node = cell.nextInTree(cell); node != nullptr; node = node->nextInTree(cell)) {
        if (node->isText()) {
            for (unsigned char c : node->text()) {
                // UTF-16 units: one per scalar, two from U+10000 (a 4-byte lead).
                if ((c & 0xC0) != 0x80)
                    textLength += c >= 0xF0 ? 2 : 1;
            }
            if (textLength > 400)
                return false;
            continue;
        }
        if (!node->isElement())
            continue;
        const std::string tag = tagName(*node);
        if (structuralElements().contains(tag))
            return false;
        if ((tag == "p" || tag == "div") && ++paragraphs > 2)
            return false;
        if (tag == "img") {
            const Declarations style = parseStyleDeclarations(node->attributeOrEmpty("style"));
            const auto atMost = [](std::optional<double> size, double limit) {
                return size && *size <= limit;
            };
            const bool tiny = atMost(dimension(style, "width", node->attributeOrEmpty("width")), 2) ||
                              atMost(dimension(style, "height", node->attributeOrEmpty("height")), 2);
            const Declarations none;
            const bool icon = atMost(dimension(none, "width", node->attributeOrEmpty("width")), 32) &&
                              atMost(dimension(none, "height", node->attributeOrEmpty("height")), 32);
            if (!tiny && !icon)
                return false;
        }
    }
    return true;
}

bool isDataTable(const html::Node& table) {
    if (ascii::lowercased(table.attributeOrEmpty("role")) == "presentation")
        return false;
    const std::vector<const html::Node*> rows = tableRows(table);
    if (rows.size() < 2)
        return false;
    bool hasHeaderCell = false;
    bool sameWidths = true;
    std::size_t widest = 0;
    std::size_t totalWidth = 0;
    std::optional<std::size_t> firstWidth;
    for (const html::Node* row : rows) {
        std::size_t width = 0;
        for (const html::Node* cell : tableCells(*row)) {
            if (!isSimpleCell(*cell))
                return false;
            if (tagName(*cell) == "th")
                hasHeaderCell = true;
            width += static_cast<std::size_t>(columnSpan(*cell));
        }
        if (firstWidth && *firstWidth != width)
            sameWidths = false;
        if (!firstWidth)
            firstWidth = width;
        widest = std::max(widest, width);
        totalWidth += width;
    }
    if (widest * rows.size() > 4 * totalWidth + paddingAllowance)
        return false;
    return widest >= 2 && (sameWidths || hasHeaderCell);
}

bool rowHasOnlyInlineContent(const html::Node& row) {
    const html::Node* node = row.nextInTree(row);
    while (node != nullptr) {
        if (!node->isElement()) {
            node = node->nextInTree(row);
            continue;
        }
        const std::string tag = tagName(*node);
        if (tag != "td" && tag != "th" && isBlockElement(tag))
            return false;
        node = isSkippedElement(tag) ? node->nextOutside(row) : node->nextInTree(row);
    }
    return true;
}

} // namespace corvane::markdown
