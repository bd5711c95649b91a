#pragma once

// Values passed between the document walk, the block writer and the inline renderer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane::markdown {

struct LinkTarget {
    int id = 0;
    std::string href;

    bool operator==(const LinkTarget&) const = default;
};

struct InlineStyle {
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool underline = false;
    bool superscripted = false;
    bool subscripted = false;
    bool code = false;
    bool mark = false;
    std::optional<std::string> color;
    std::optional<std::string> background;
    std::optional<LinkTarget> link;

    bool operator==(const InlineStyle&) const = default;
};

// A style as the items that have it share it: a paragraph of many items keeps one copy.
class SharedStyle {
public:
    SharedStyle() = default;
    SharedStyle(InlineStyle style) : style_(std::make_shared<const InlineStyle>(std::move(style))) {}

    const InlineStyle& operator*() const { return style_ ? *style_ : plain(); }
    const InlineStyle* operator->() const { return &**this; }
    bool operator==(const SharedStyle& other) const { return **this == *other; }

private:
    static const InlineStyle& plain() {
        static const InlineStyle style;
        return style;
    }

    std::shared_ptr<const InlineStyle> style_; // null for the plain style
};

struct InlineItem {
    enum class Kind : std::uint8_t { text, lineBreak, image };

    Kind kind = Kind::text;
    std::string text; // text: the text; image: the alternative text
    SharedStyle style;
    std::shared_ptr<const std::string> image; // image only: its destination

    // Image only, already in link-destination form.
    const std::string& destination() const { return *image; }

    static InlineItem makeText(std::string text, SharedStyle style) {
        return {Kind::text, std::move(text), std::move(style), nullptr};
    }
    static InlineItem makeLineBreak(SharedStyle style) {
        return {Kind::lineBreak, {}, std::move(style), nullptr};
    }
    static InlineItem makeImage(std::string alt, std::string destination, SharedStyle style) {
        return {Kind::image, std::move(alt), std::move(style),
                std::make_shared<const std::string>(std::move(destination))};
    }

    bool operator==(const InlineItem& other) const {
        return kind == other.kind && text == other.text && style == other.style &&
               (kind != Kind::image || destination() == other.destination());
    }
};

using InlineItems = std::vector<InlineItem>;

struct BlockContainer {
    enum class Kind : std::uint8_t { list, blockquote, item };

    Kind kind = Kind::blockquote;
    bool ordered = false; // list only
    int start = 1;        // list only: the number of the first item

    static BlockContainer makeList(bool ordered, int start) { return {Kind::list, ordered, start}; }
    static BlockContainer makeBlockquote() { return {Kind::blockquote, false, 1}; }
    static BlockContainer makeItem() { return {Kind::item, false, 1}; }

    bool operator==(const BlockContainer&) const = default;
};

using TableCell = InlineItems;
using TableRow = std::vector<TableCell>;

struct LeafBlock {
    enum class Kind : std::uint8_t { paragraph, heading, code, table, rule };

    Kind kind = Kind::paragraph;
    int level = 0;     // heading only, 1 to 6
    InlineItems items; // paragraph and heading

    struct Content {
        std::string code;           // code only
        std::vector<TableRow> rows; // table only
    };
    // Kept apart, as a document has paragraphs by the thousand and code blocks and tables by
    // the few.
    std::shared_ptr<const Content> content;

    const std::string& code() const { return content ? content->code : none().code; }
    const std::vector<TableRow>& rows() const { return content ? content->rows : none().rows; }

    static LeafBlock makeParagraph(InlineItems items) { return {Kind::paragraph, 0, std::move(items), {}}; }
    static LeafBlock makeHeading(int level, InlineItems items) {
        return {Kind::heading, level, std::move(items), {}};
    }
    static LeafBlock makeCode(std::string code) {
        return {Kind::code, 0, {}, std::make_shared<const Content>(Content{std::move(code), {}})};
    }
    static LeafBlock makeTable(std::vector<TableRow> rows) {
        return {Kind::table, 0, {}, std::make_shared<const Content>(Content{{}, std::move(rows)})};
    }
    static LeafBlock makeRule() { return {Kind::rule, 0, {}, {}}; }

    bool operator==(const LeafBlock& other) const {
        return kind == other.kind && level == other.level && items == other.items && code() == other.code() &&
               rows() == other.rows();
    }

private:
    static const Content& none() {
        static const Content empty;
        return empty;
    }
};

struct BlockOp {
    enum class Kind : std::uint8_t { open, leaf, close };

    Kind kind = Kind::close;
    BlockContainer container; // open only
    LeafBlock leaf;           // leaf only

    static BlockOp makeOpen(BlockContainer container) { return {Kind::open, container, {}}; }
    static BlockOp makeLeaf(LeafBlock leaf) { return {Kind::leaf, {}, std::move(leaf)}; }
    static BlockOp makeClose() { return {Kind::close, {}, {}}; }

    bool operator==(const BlockOp&) const = default;
};

} // namespace corvane::markdown
