#include "core/render/markdown/MarkdownWriter.h"

#include <gtest/gtest.h>

namespace corvane::markdown {
namespace {

BlockOp paragraph(const char* text) {
    return BlockOp::makeLeaf(LeafBlock::makeParagraph({InlineItem::makeText(text, {})}));
}
BlockOp openList(bool ordered, int start = 1) {
    return BlockOp::makeOpen(BlockContainer::makeList(ordered, start));
}
BlockOp openItem() {
    return BlockOp::makeOpen(BlockContainer::makeItem());
}
BlockOp openQuote() {
    return BlockOp::makeOpen(BlockContainer::makeBlockquote());
}
BlockOp close() {
    return BlockOp::makeClose();
}

std::string write(std::vector<BlockOp> ops) {
    return MarkdownWriter(std::move(ops), false).markdown();
}

TEST(MarkdownWriter, SeparatesBlocksWithOneBlankLine) {
    EXPECT_EQ(write({}), "");
    EXPECT_EQ(write({paragraph("a"), paragraph("b")}), "a\n\nb");
    EXPECT_EQ(write({paragraph("p"), openList(false), openItem(), paragraph("x"), close(), openItem(),
                     paragraph("y"), close(), close(), paragraph("after")}),
              "p\n\n- x\n- y\n\nafter");
    EXPECT_EQ(write({BlockOp::makeLeaf(LeafBlock::makeRule())}), "---");
}

TEST(MarkdownWriter, NumbersOrderedLists) {
    const auto list = [](int start, std::vector<const char*> items) {
        std::vector<BlockOp> ops = {openList(true, start)};
        for (const char* item : items) {
            ops.push_back(openItem());
            if (*item != '\0')
                ops.push_back(paragraph(item));
            ops.push_back(close());
        }
        ops.push_back(close());
        return ops;
    };
    EXPECT_EQ(write(list(3, {"a", "b"})), "3. a\n4. b");
    EXPECT_EQ(write(list(0, {"a"})), "0. a");
    EXPECT_EQ(write(list(1, {"", "b"})), "1. b") << "an empty item gives its number back";
}

TEST(MarkdownWriter, IndentsNestedBlocksUnderTheMarker) {
    const auto nested = [](bool ordered, int start) {
        return std::vector<BlockOp>{openList(ordered, start),
                                    openItem(),
                                    paragraph("outer"),
                                    openList(false),
                                    openItem(),
                                    paragraph("inner"),
                                    close(),
                                    close(),
                                    close(),
                                    close()};
    };
    EXPECT_EQ(write(nested(false, 1)), "- outer\n  - inner");
    EXPECT_EQ(write(nested(true, 1)), "1. outer\n   - inner");
    EXPECT_EQ(write(nested(true, 10)), "10. outer\n    - inner");
    // An ordered list that does not start at 1 cannot interrupt the item's paragraph.
    EXPECT_EQ(write({openList(false), openItem(), paragraph("outer"), openList(true, 9), openItem(),
                     paragraph("nine"), close(), close(), close(), close()}),
              "- outer\n\n  9. nine");
    EXPECT_EQ(write({openList(false), openItem(), paragraph("outer"), openList(true, 1), openItem(),
                     paragraph("one"), close(), close(), close(), close()}),
              "- outer\n  1. one");
    EXPECT_EQ(write({openList(false), openItem(), paragraph("one"), paragraph("two"), close(), close()}),
              "- one\n\n  two");
    EXPECT_EQ(write({openItem(), paragraph("orphan"), close()}), "- orphan");
}

TEST(MarkdownWriter, QuotesEveryLine) {
    EXPECT_EQ(write({openQuote(), paragraph("a"), paragraph("b"), close()}), "> a\n>\n> b");
    EXPECT_EQ(write({openQuote(), openQuote(), paragraph("deep"), close(), close(), paragraph("out")}),
              "> > deep\n\nout");
    EXPECT_EQ(write({openQuote(), BlockOp::makeLeaf(LeafBlock::makeCode("x\n\ny")), close()}),
              "> ```\n> x\n>\n> y\n> ```");
}

TEST(MarkdownWriter, FencesCodeLongerThanItsBackticks) {
    EXPECT_EQ(write({BlockOp::makeLeaf(LeafBlock::makeCode("a ```` b"))}), "`````\na ```` b\n`````");
    EXPECT_EQ(write({BlockOp::makeLeaf(LeafBlock::makeCode("plain"))}), "```\nplain\n```");
}

TEST(MarkdownWriter, Headings) {
    const auto heading = [](int level, const char* text) {
        return BlockOp::makeLeaf(LeafBlock::makeHeading(level, {InlineItem::makeText(text, {})}));
    };
    EXPECT_EQ(write({heading(2, "C#")}), "## C\\#");
    EXPECT_EQ(write({paragraph("a"), BlockOp::makeLeaf(LeafBlock::makeHeading(1, {})), paragraph("b")}),
              "a\n\nb");
    EXPECT_EQ(write({heading(6, "# not a heading")}), "###### # not a heading");
}

TEST(MarkdownWriter, EscapesParagraphLineStarts) {
    const InlineItems items = {InlineItem::makeText("1. not a list", {}), InlineItem::makeLineBreak({}),
                               InlineItem::makeText("# nor a heading", {})};
    EXPECT_EQ(write({BlockOp::makeLeaf(LeafBlock::makeParagraph(items))}),
              "1\\. not a list\\\n\\# nor a heading");
}

TEST(MarkdownWriter, PipeTables) {
    const auto cell = [](const char* text) { return TableCell{InlineItem::makeText(text, {})}; };
    EXPECT_EQ(write({BlockOp::makeLeaf(
                  LeafBlock::makeTable({{cell("h1"), cell("h2"), cell("h3")}, {cell("a"), cell("b")}}))}),
              "| h1 | h2 | h3 |\n| --- | --- | --- |\n| a | b |   |");
    EXPECT_EQ(write({BlockOp::makeLeaf(LeafBlock::makeTable({{}, {cell("a|b"), cell("c")}}))}),
              "|   |   |\n| --- | --- |\n| a\\|b | c |");
    EXPECT_EQ(write({paragraph("x"), BlockOp::makeLeaf(LeafBlock::makeTable({{}, {}})), paragraph("y")}),
              "x\n\ny");
}

} // namespace
} // namespace corvane::markdown
