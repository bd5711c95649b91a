#pragma once

// Values passed between the document walk, the block writer and the inline renderer.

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

struct InlineItem {
    enum class Kind { text, lineBreak, image };

    Kind kind = Kind::text;
    std::string text;        // text: the text; image: the alternative text
    std::string destination; // image only, already in link-destination form
    InlineStyle style;

    static InlineItem makeText(std::string text, InlineStyle style) {
        return {Kind::text, std::move(text), {}, std::move(style)};
    }
    static InlineItem makeLineBreak(InlineStyle style) { return {Kind::lineBreak, {}, {}, std::move(style)}; }
    static InlineItem makeImage(std::string alt, std::string destination, InlineStyle style) {
        return {Kind::image, std::move(alt), std::move(destination), std::move(style)};
    }

    bool operator==(const InlineItem&) const = default;
};

using InlineItems = std::vector<InlineItem>;

struct BlockContainer {
    enum class Kind { list, blockquote, item };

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
    enum class Kind { paragraph, heading, code, table, rule };

    Kind kind = Kind::paragraph;
    int level = 0;              // heading only, 1 to 6
    InlineItems items;          // paragraph and heading
    std::string code;           // code only
    std::vector<TableRow> rows; // table only

    static LeafBlock makeParagraph(InlineItems items) {
        return {Kind::paragraph, 0, std::move(items), {}, {}};
    }
    static LeafBlock makeHeading(int level, InlineItems items) {
        return {Kind::heading, level, std::move(items), {}, {}};
    }
    static LeafBlock makeCode(std::string code) { return {Kind::code, 0, {}, std::move(code), {}}; }
    static LeafBlock makeTable(std::vector<TableRow> rows) {
        return {Kind::table, 0, {}, {}, std::move(rows)};
    }
    static LeafBlock makeRule() { return {Kind::rule, 0, {}, {}, {}}; }

    bool operator==(const LeafBlock&) const = default;
};

struct BlockOp {
    enum class Kind { open, leaf, close };

    Kind kind = Kind::close;
    BlockContainer container; // open only
    LeafBlock leaf;           // leaf only

    static BlockOp makeOpen(BlockContainer container) { return {Kind::open, container, {}}; }
    static BlockOp makeLeaf(LeafBlock leaf) { return {Kind::leaf, {}, std::move(leaf)}; }
    static BlockOp makeClose() { return {Kind::close, {}, {}}; }

    bool operator==(const BlockOp&) const = default;
};

} // namespace corvane::markdown
