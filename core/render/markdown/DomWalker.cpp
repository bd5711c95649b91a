#include "core/render/markdown/DomWalker.h"

#include "core/platform/AsciiText.h"
#include "core/platform/Utf8.h"
#include "core/render/AddressProbe.h"
#include "core/render/ContentID.h"
#include "core/render/markdown/CssColor.h"
#include "core/render/markdown/InlineRenderer.h"
#include "core/render/markdown/MarkdownEscaping.h"
#include "core/render/markdown/MarkdownTables.h"
#include "core/render/markdown/MarkdownText.h"
#include "core/text/UnicodeText.h"

#include <algorithm>

namespace corvane::markdown {

namespace {

bool isHtmlWhitespace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0xA0;
}

bool isOnlyHtmlWhitespace(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!isHtmlWhitespace(decodeAt(text, pos)))
            return false;
    }
    return true;
}

std::vector<std::string> htmlWhitespaceWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (isHtmlWhitespace(decodeAt(text, pos))) {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word.append(text.substr(start, pos - start));
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

// The address test the HTML sanitiser applies, to link targets and image sources alike:
// controls and spaces cannot hide a script or data address.
bool isActiveAddress(std::string_view address) {
    const std::string probe = addressProbe(address);
    return probe.starts_with("javascript:") || probe.starts_with("vbscript:") || probe.starts_with("data:");
}

int listStart(const html::Node& list) {
    const auto start = parseInteger(trimWhitespace(list.attributeOrEmpty("start")));
    if (!start)
        return 1;
    return static_cast<int>(std::clamp<long long>(*start, 0, 999999999));
}

} // namespace

DomWalker::DomWalker(const std::map<std::string, std::string>& inlineImagePaths, int nextLinkID)
    : nextLinkID_(nextLinkID), inlineImagePaths_(inlineImagePaths) {}

void DomWalker::walk(const html::Node& node, const Context& context) {
    struct Frame {
        const html::Node* next;
        Context context;
        Exit exit;
    };
    std::vector<Frame> stack;
    stack.push_back({node.firstChild(), context, Exit::none});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next != nullptr) {
            const html::Node& child = *top.next;
            top.next = child.nextSibling();
            if (child.isText()) {
                addInline(InlineItem::makeText(child.text(), top.context.style));
            } else if (child.isElement()) {
                if (auto entered = enter(child, top.context)) {
                    // `top` may dangle once the stack grows.
                    stack.push_back({child.firstChild(), std::move(entered->context), entered->exit});
                }
            }
            continue;
        }
        const Exit exit = top.exit;
        stack.pop_back();
        switch (exit) {
        case Exit::none:
            break;
        case Exit::block:
            flushInlines();
            break;
        case Exit::container:
            flushInlines();
            ops_.push_back(BlockOp::makeClose());
            break;
        case Exit::heading:
            flushInlines();
            headingLevel_.reset();
            break;
        }
    }
}

void DomWalker::flushInlines() {
    if (inlines_.empty())
        return;
    InlineItems items = normalizeInlines(std::move(inlines_));
    inlines_.clear();
    if (items.empty())
        return;
    ops_.push_back(BlockOp::makeLeaf(headingLevel_ ? LeafBlock::makeHeading(*headingLevel_, std::move(items))
                                                   : LeafBlock::makeParagraph(std::move(items))));
}

std::optional<DomWalker::Entered> DomWalker::enter(const html::Node& element, const Context& context) {
    const std::string tag = tagName(element);
    if (isSkippedElement(tag))
        return std::nullopt;
    const Declarations declarations = parseStyleDeclarations(element.attributeOrEmpty("style"));
    if (isHidden(declarations, element.hasAttribute("hidden")))
        return std::nullopt;

    Context copy = context;
    const bool isBlock = isBlockElement(tag);
    InlineStyle style = *context.style;
    applyInlineTag(tag, element, style);
    applyDeclarations(declarations, style, isBlock);
    copy.style = shared(context.style, std::move(style));

    if (tag == "br") {
        appendLineBreak(copy.style);
        return std::nullopt;
    }
    if (tag == "hr") {
        flushInlines();
        ops_.push_back(BlockOp::makeLeaf(LeafBlock::makeRule()));
        return std::nullopt;
    }
    if (tag == "img") {
        appendImage(element, declarations, copy.style);
        return std::nullopt;
    }
    if (tag == "pre") {
        flushInlines();
        std::string text = preformattedText(element);
        if (!trimWhitespaceAndNewlines(text).empty()) {
            ops_.push_back(BlockOp::makeLeaf(LeafBlock::makeCode(std::move(text))));
        }
        return std::nullopt;
    }
    if (tag == "table") {
        flushInlines();
        if (isDataTable(element)) {
            appendDataTable(element, copy);
            return std::nullopt;
        }
        return Entered{std::move(copy), Exit::block};
    }
    if (tag == "tr") {
        flushInlines();
        copy.inlineCells = rowHasOnlyInlineContent(element);
        return Entered{std::move(copy), Exit::block};
    }
    if (tag == "td" || tag == "th") {
        if (context.inlineCells) {
            addInline(InlineItem::makeText(" ", context.style));
            return Entered{std::move(copy), Exit::none};
        }
        flushInlines();
        return Entered{std::move(copy), Exit::block};
    }
    if (tag == "blockquote" || tag == "ul" || tag == "ol" || tag == "li") {
        flushInlines();
        if (tag == "blockquote") {
            ops_.push_back(BlockOp::makeOpen(BlockContainer::makeBlockquote()));
        } else if (tag == "li") {
            ops_.push_back(BlockOp::makeOpen(BlockContainer::makeItem()));
        } else {
            const bool ordered = tag == "ol";
            ops_.push_back(
                BlockOp::makeOpen(BlockContainer::makeList(ordered, ordered ? listStart(element) : 1)));
        }
        copy.inlineCells = false;
        return Entered{std::move(copy), Exit::container};
    }
    if (tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6') {
        flushInlines();
        headingLevel_ = tag[1] - '0';
        return Entered{std::move(copy), Exit::heading};
    }
    if (isBlock) {
        flushInlines();
        return Entered{std::move(copy), Exit::block};
    }
    return Entered{std::move(copy), Exit::none};
}

void DomWalker::applyInlineTag(std::string_view tag, const html::Node& element, InlineStyle& style) {
    if (tag == "b" || tag == "strong") {
        style.bold = true;
    } else if (tag == "i" || tag == "em" || tag == "cite" || tag == "dfn" || tag == "var") {
        style.italic = true;
    } else if (tag == "s" || tag == "strike" || tag == "del") {
        style.strike = true;
    } else if (tag == "u" || tag == "ins") {
        style.underline = true;
    } else if (tag == "sup") {
        style.superscripted = true;
    } else if (tag == "sub") {
        style.subscripted = true;
    } else if (tag == "code" || tag == "tt" || tag == "kbd" || tag == "samp") {
        style.code = true;
    } else if (tag == "mark") {
        style.mark = true;
    } else if (tag == "font") {
        const std::string color = element.attributeOrEmpty("color");
        if (!color.empty())
            cssTextColor(color).applyTo(style.color);
    } else if (tag == "a") {
        const std::string href(trimWhitespace(withoutNewlinesAndTabs(element.attributeOrEmpty("href"))));
        if (href.empty() || href.starts_with('#') || isActiveAddress(href))
            return;
        style.link = LinkTarget{++nextLinkID_, href};
    }
}

SharedStyle DomWalker::shared(const SharedStyle& from, InlineStyle style) {
    if (style == *from)
        return from;
    if (!(style == *lastMade_))
        lastMade_ = SharedStyle(std::move(style));
    return lastMade_;
}

void DomWalker::addInline(InlineItem item) {
    inlines_.push_back(std::move(item));
    if (inlines_.size() >= maximumParagraphItems)
        flushInlines();
}

void DomWalker::appendLineBreak(const SharedStyle& style) {
    // A paragraph that grows that long breaks at its next line break instead.
    if (inlines_.size() >= maximumParagraphItems / 2)
        return flushInlines();
    for (auto it = inlines_.rbegin(); it != inlines_.rend(); ++it) {
        if (it->kind == InlineItem::Kind::text && isOnlyHtmlWhitespace(it->text))
            continue;
        if (it->kind == InlineItem::Kind::lineBreak) {
            // A second break with only whitespace since the first ends the paragraph.
            flushInlines();
            return;
        }
        break;
    }
    addInline(InlineItem::makeLineBreak(style));
}

void DomWalker::appendImage(const html::Node& element, const Declarations& declarations,
                            const SharedStyle& style) {
    const std::string src(trimWhitespaceAndNewlines(element.attributeOrEmpty("src")));
    const std::string lowerSrc = ascii::lowercased(src);
    if (src.empty() || isActiveAddress(src))
        return;
    // Tracking pixels and spacers.
    for (const char* name : {"width", "height"}) {
        const auto size = dimension(declarations, name, element.attributeOrEmpty(name));
        if (size && *size <= 2)
            return;
    }
    std::string alt;
    for (const std::string& word : htmlWhitespaceWords(element.attributeOrEmpty("alt"))) {
        if (!alt.empty())
            alt += ' ';
        alt += word;
    }
    if (alt.empty())
        alt = "image";

    std::string destination;
    if (lowerSrc.starts_with("cid:")) {
        if (const auto found = inlineImagePaths_.find(normalizeContentID(src));
            found != inlineImagePaths_.end()) {
            destination = "<../" + unicode::percentEncodedPath(found->second) + ">";
        }
    }
    if (destination.empty())
        destination = linkDestination(src);
    addInline(InlineItem::makeImage(std::move(alt), std::move(destination), style));
}

void DomWalker::appendDataTable(const html::Node& table, const Context& context) {
    std::vector<TableRow> rows;
    for (const html::Node* row : tableRows(table)) {
        InlineStyle rowStyle = *context.style;
        applyDeclarations(parseStyleDeclarations(row->attributeOrEmpty("style")), rowStyle, true);
        const Context rowContext{shared(context.style, std::move(rowStyle)), context.inlineCells};
        TableRow cells;
        for (const html::Node* cell : tableCells(*row)) {
            std::vector<TableCell> spanned = cellItems(*cell, rowContext);
            for (TableCell& item : spanned)
                cells.push_back(std::move(item));
        }
        rows.push_back(std::move(cells));
    }
    ops_.push_back(BlockOp::makeLeaf(LeafBlock::makeTable(std::move(rows))));
}

std::vector<TableCell> DomWalker::cellItems(const html::Node& cell, const Context& rowContext) {
    InlineStyle cellStyle = *rowContext.style;
    applyInlineTag(tagName(cell), cell, cellStyle);
    applyDeclarations(parseStyleDeclarations(cell.attributeOrEmpty("style")), cellStyle, true);

    DomWalker nested(inlineImagePaths_, nextLinkID_);
    nested.walk(cell, Context{shared(rowContext.style, std::move(cellStyle)), false});
    nested.flushInlines();
    nextLinkID_ = nested.nextLinkID_;

    TableCell items;
    bool taken = false;
    const auto take = [&](InlineItems blockItems) {
        if (taken)
            items.push_back(InlineItem::makeLineBreak({}));
        for (InlineItem& item : blockItems)
            items.push_back(std::move(item));
        taken = true;
    };
    for (BlockOp& op : nested.ops_) {
        if (op.kind != BlockOp::Kind::leaf)
            continue;
        LeafBlock& leaf = op.leaf;
        if ((leaf.kind == LeafBlock::Kind::paragraph || leaf.kind == LeafBlock::Kind::heading) &&
            !leaf.items.empty()) {
            take(std::move(leaf.items));
        } else if (leaf.kind == LeafBlock::Kind::code) {
            InlineStyle codeStyle;
            codeStyle.code = true;
            take({InlineItem::makeText(leaf.code(), codeStyle)});
        }
    }
    std::vector<TableCell> out;
    out.push_back(std::move(items));
    out.resize(static_cast<std::size_t>(columnSpan(cell)));
    return out;
}

std::string preformattedText(const html::Node& pre) {
    std::string text;
    const html::Node* node = pre.nextInTree(pre);
    while (node != nullptr) {
        if (node->isText()) {
            text += node->text();
        } else if (node->isElement()) {
            const std::string tag = tagName(*node);
            if (isSkippedElement(tag)) {
                node = node->nextOutside(pre);
                continue;
            }
            if (tag == "br") {
                text += '\n';
            } else if (isBlockElement(tag) && !text.empty() && !text.ends_with('\n')) {
                text += '\n';
            }
        }
        node = node->nextInTree(pre);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text.compare(i, 2, "\xC2\xA0") == 0) {
            out += ' ';
            ++i;
            continue;
        }
        out += text[i];
    }
    if (out.starts_with('\n'))
        out.erase(0, 1);
    while (out.ends_with('\n'))
        out.pop_back();
    return out;
}

} // namespace corvane::markdown
