/*
 * Renders hand-built inline items, with no HTML involved, and checks the exact Markdown.
 * normalizeInlines cleans up whitespace and breaks first, and InlineRenderer then writes the items
 * according to its mode, the formatted flag and the base colours. The helpers pass items on
 * unnormalized, so a test that needs the cleanup calls it itself. The last test covers
 * dominantColors, which picks the prevailing colour of a list of blocks.
 */
#include "core/render/markdown/InlineRenderer.h"

#include <gtest/gtest.h>

namespace corvane::markdown {
namespace {

InlineStyle bold() {
    InlineStyle style;
    style.bold = true;
    return style;
}

// The id tells anchors apart: items with the same id belong to one link, even when other links
// share the target.
InlineStyle linked(int id, const char* href) {
    InlineStyle style;
    style.link = LinkTarget{id, href};
    return style;
}

InlineItem text(const char* value, InlineStyle style = {}) {
    return InlineItem::makeText(value, style);
}

std::string simple(const InlineItems& items, InlineRenderer::Mode mode = InlineRenderer::Mode::paragraph) {
    return InlineRenderer(mode, false, {}).render(items);
}

// Items whose colour equals the base colour are written without a span.
std::string formatted(const InlineItems& items, BaseColors base = {}) {
    return InlineRenderer(InlineRenderer::Mode::paragraph, true, std::move(base)).render(items);
}

TEST(InlineNormalization, CollapsesWhitespaceAndTrimsBreaks) {
    // Whitespace collapses across item borders: "a b " already ends in a space, so " c" loses its
    // own. The no-break space before the break is trimmed, as are the final break and the blank
    // text after it, but the two inner breaks stay.
    const InlineItems items = {text("  a \t\n b "),
                               text(" c\xC2\xA0"),
                               InlineItem::makeLineBreak({}),
                               InlineItem::makeLineBreak({}),
                               text(" d  "),
                               InlineItem::makeLineBreak({}),
                               text("  ")};
    const InlineItems expected = {text("a b "), text("c"), InlineItem::makeLineBreak({}),
                                  InlineItem::makeLineBreak({}), text("d")};
    EXPECT_EQ(normalizeInlines(items), expected);
    EXPECT_TRUE(normalizeInlines({InlineItem::makeLineBreak({}), text(" \n ")}).empty());
    // Vertical tab and em space are neither collapsed nor trimmed.
    EXPECT_EQ(normalizeInlines({text("a\vb\xE2\x80\x83")}), (InlineItems{text("a\vb\xE2\x80\x83")}));
}

TEST(InlineRenderer, EmphasisNeverStartsOrEndsOnSpace) {
    // A space at the edge of a bold run moves outside the markers, because CommonMark does not
    // accept a closing marker after whitespace.
    EXPECT_EQ(simple(normalizeInlines({text(" foo ", bold()), text("bar")})), "**foo** bar");
    EXPECT_EQ(simple({text("foo", bold()), text("bar")}), "**foo**bar");
    InlineStyle italic;
    italic.italic = true;
    EXPECT_EQ(simple({text("a ", bold()), text("b", italic)}), "**a** *b*");
    InlineStyle both = bold();
    both.italic = true;
    // Bold is shared by both items and stays open across them, with italic nested inside, so the
    // end reads "***".
    EXPECT_EQ(simple({text("x ", bold()), text("y", both)}), "**x *y***");
}

TEST(InlineRenderer, DemotesEmphasisThatCannotClose) {
    // A closing marker between punctuation and a letter cannot close in CommonMark. Simple output
    // then drops the emphasis, and formatted output falls back to a tag.
    EXPECT_EQ(simple({text("foo!", bold()), text("bar")}), "foo!bar");
    EXPECT_EQ(formatted({text("foo!", bold()), text("bar")}), "<strong>foo!</strong>bar");
    InlineStyle strike;
    strike.strike = true;
    // Here the opening marker fails too, as it would stand between a letter and a parenthesis.
    // With a space after "done." the strike can close.
    EXPECT_EQ(simple({text("a"), text("(x)", strike), text("b")}), "a(x)b");
    EXPECT_EQ(simple({text("done.", strike), text(" next")}), "~~done.~~ next");
}

TEST(InlineRenderer, Autolinks) {
    // Text and target may differ by a trailing slash or the mailto scheme and still form an
    // autolink. The target decides what is written.
    EXPECT_EQ(simple({text("https://example.com", linked(1, "https://example.com/"))}),
              "<https://example.com/>");
    EXPECT_EQ(simple({text("https://example.com/", linked(1, "https://example.com"))}),
              "<https://example.com>");
    EXPECT_EQ(simple({text("me@example.com", linked(1, "mailto:me@example.com"))}), "<me@example.com>");
    EXPECT_EQ(simple({text("mailto:me@example.com", linked(1, "mailto:me@example.com"))}),
              "<me@example.com>");
    EXPECT_EQ(simple({text("site", linked(1, "https://example.com"))}), "[site](https://example.com)");
    InlineStyle boldLink = linked(1, "https://example.com");
    boldLink.bold = true;
    // Styled text needs the long link form. The colon in the label is escaped so that it is not
    // read as a bare address.
    EXPECT_EQ(simple({text("https://example.com", boldLink)}),
              "[**https\\://example.com**](https://example.com)");
    // The literal angle brackets around the link merge with those of the autolink instead of being
    // doubled.
    EXPECT_EQ(simple({text("<"), text("https://x.org", linked(1, "https://x.org")), text(">")}),
              "<https://x.org>");
}

TEST(InlineRenderer, NeighbouringLinksStaySeparate) {
    EXPECT_EQ(simple({text("a", linked(1, "https://x.org")), text("b", linked(2, "https://x.org"))}),
              "[a](https://x.org)[b](https://x.org)");
    // The space at the item border stays inside the label because both items carry the same id.
    EXPECT_EQ(simple({text("a ", linked(1, "https://x.org")), text("b", linked(1, "https://x.org"))}),
              "[a b](https://x.org)");
    EXPECT_EQ(simple({text("go", linked(1, "https://x.org/a b"))}), "[go](https://x.org/a%20b)");
}

TEST(InlineRenderer, CodeSpans) {
    InlineStyle code;
    code.code = true;
    EXPECT_EQ(simple({text("a*b", code)}), "`a*b`");
    // The fence must be longer than the longest backtick run inside, so two backticks need three.
    EXPECT_EQ(simple({text("a``b", code)}), "```a``b```");
    // Padding keeps a backtick at the edge apart from the fence, and readers strip one space on
    // each side.
    EXPECT_EQ(simple({text("`x", code)}), "`` `x ``");
    // GFM splits cells before it reads code spans, so the pipe needs its escape even inside code.
    EXPECT_EQ(simple({text("a|b", code)}, InlineRenderer::Mode::tableCell), "`a\\|b`");
}

TEST(InlineRenderer, LineBreaksByMode) {
    // A Markdown heading is a single line, so the break turns into a space there and bold is
    // dropped. A cell must also stay on one line, but can hold a <br>.
    const InlineItems items = {text("a", bold()), InlineItem::makeLineBreak(bold()), text("b", bold())};
    EXPECT_EQ(simple(items), "**a\\\nb**");
    EXPECT_EQ(simple(items, InlineRenderer::Mode::heading), "a b");
    EXPECT_EQ(simple(items, InlineRenderer::Mode::tableCell), "**a<br>b**");
}

TEST(InlineRenderer, ImagesAndPipesInCells) {
    // Brackets in the alt text are escaped in each mode shown, pipes only in cells, where link
    // targets need it as well.
    const InlineItem image = InlineItem::makeImage("a|b [x]", "https://x.org/i.png", {});
    EXPECT_EQ(simple({image}), "![a|b \\[x\\]](https://x.org/i.png)");
    EXPECT_EQ(simple({image}, InlineRenderer::Mode::tableCell), "![a\\|b \\[x\\]](https://x.org/i.png)");
    EXPECT_EQ(simple({text("x", linked(1, "https://x.org/?a|b"))}, InlineRenderer::Mode::tableCell),
              "[x](https://x.org/?a\\|b)");
}

TEST(InlineRenderer, FormattedSpansAndBaseColour) {
    InlineStyle red;
    red.color = "#ff0000";
    InlineStyle marked;
    marked.background = "#ffff00";
    marked.underline = true;
    marked.superscripted = true;
    // The nesting order is fixed from the outside in: background span, underline, superscript.
    EXPECT_EQ(formatted({text("hot", red), text(" and "), text("x", marked)}),
              "<span style=\"color: #ff0000\">hot</span> and "
              "<span style=\"background-color: #ffff00\"><u><sup>x</sup></u></span>");
    EXPECT_EQ(formatted({text("hot", red)}, {"#ff0000", std::nullopt}), "hot");
    EXPECT_EQ(simple({text("hot", red), text("x", marked)}), "hotx");

    InlineStyle link = linked(1, "https://x.org");
    link.color = "#ff0000";
    link.underline = true;
    link.background = "#ffff00";
    // A link leaves out its own colour and underline, but keeps the background.
    EXPECT_EQ(formatted({text("go", link)}),
              "[<span style=\"background-color: #ffff00\">go</span>](https://x.org)");
}

TEST(InlineRenderer, DominantColours) {
    InlineStyle grey;
    grey.color = "#555555";
    auto paragraph = [](InlineItems items) {
        return BlockOp::makeLeaf(LeafBlock::makeParagraph(std::move(items)));
    };
    // Colours are weighed by the amount of text, not by the number of items: "mostly grey"
    // outweighs "no", while a single grey letter loses to uncoloured text, which gives no colour.
    EXPECT_EQ(dominantColors({paragraph({text("mostly grey", grey), text("no")})}).color, "#555555");
    EXPECT_EQ(dominantColors({paragraph({text("a", grey), text("plain text")})}).color, std::nullopt);
    // Links and code blocks do not count.
    EXPECT_EQ(
        dominantColors({paragraph({text("grey", grey), text("long link text", linked(1, "https://x.org"))}),
                        BlockOp::makeLeaf(LeafBlock::makeCode("lots of code"))})
            .color,
        "#555555");
    InlineStyle blue;
    blue.color = "#0000ff";
    // Both colours cover two characters. Blue wins although it comes later in the paragraph,
    // because "#0000ff" sorts before "#555555".
    EXPECT_EQ(dominantColors({paragraph({text("ab", grey), text("cd", blue)})}).color, "#0000ff")
        << "tie: first key";
}

} // namespace
} // namespace corvane::markdown
