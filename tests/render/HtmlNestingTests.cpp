// The linear look at a document's nesting that keeps hostile mail away from the parser's
// quadratic tree building, checked against the parser's own trees.

#include "core/render/html/HtmlDocument.h"
#include "core/render/html/HtmlNesting.h"
#include "core/render/MessageHTMLRenderer.h"
#include "core/render/MessageMarkdownRenderer.h"
#include "TestMessages.h"
#include "tests/support/HostileHtml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

namespace corvane {
namespace {

using html::nestsDeeperThan;

std::string repeated(int times, const std::function<std::string(int)>& part) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += part(i);
    return text;
}

std::string repeated(int times, const std::string& part) {
    return repeated(times, [&](int) { return part; });
}

// The depth of the parser's tree, the document node not counted.
std::size_t treeDepth(std::string_view text) {
    const auto document = html::Document::parse(text, {std::numeric_limits<std::size_t>::max(), nullptr});
    std::size_t deepest = 0;
    for (const html::Node* node = document.root().nextInTree(document.root()); node;
         node = node->nextInTree(document.root())) {
        if (node->firstChild())
            continue;
        std::size_t depth = 0;
        for (const html::Node* up = node; up->parent(); up = up->parent())
            ++depth;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

struct Shape {
    const char* name;
    std::string html;
};

// The depth of the deepest element (the html element is 1) and the number of elements.
html::ParseEstimate treeShape(std::string_view text) {
    const auto document = html::Document::parse(text, {std::numeric_limits<std::size_t>::max(), nullptr});
    html::ParseEstimate shape;
    for (const html::Node* node = document.root().nextInTree(document.root()); node;
         node = node->nextInTree(document.root())) {
        if (!node->isElement())
            continue;
        ++shape.elements;
        std::size_t depth = 0;
        for (const html::Node* up = node; up->parent(); up = up->parent())
            ++depth;
        shape.depth = std::max(shape.depth, depth);
    }
    return shape;
}

// Three ways the parser builds more than a model of it that stays close to the standard would
// think: copies of formatting elements told apart by their attributes, table tags it drops
// outside a table, and end tags of unknown elements, which it matches to the innermost
// unknown element whatever its name.
TEST(HtmlNesting, TagsTheParserTreatsItsOwnWayAreSeenAsDeepAsItBuildsThem) {
    const std::vector<Shape> shapes{
        {"cells outside a table", testing_html::strayCells(4, 500)},
        {"rows and sections outside a table",
         repeated(4, "<tr><tbody><thead><tfoot><caption><colgroup>" + repeated(500, "<div>"))},
        {"unknown end tags", testing_html::unknownEndTags(2000)},
        {"an end tag the parser does not know closing a known name", repeated(2000, "<search><x></search>")},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const auto depth = treeShape(shape.html).depth;
        EXPECT_GE(depth, 1500u) << "the shape nests";
        EXPECT_TRUE(nestsDeeperThan(shape.html, depth - 1)) << depth;
    }
}

// The scan's promise: never fewer elements, never shallower than the tree the parser builds.
TEST(HtmlNesting, EstimateIsNeverBelowTheParsersTree) {
    const std::vector<Shape> shapes{
        {"reopened formatting", testing_html::reopenedFormatting(40, 60)},
        {"reopened formatting in cells", "<table><tr>" + repeated(50, "<td><p><b><i><u>x</p>y<p>z</td>")},
        {"cells outside a table", testing_html::strayCells(3, 20)},
        {"unknown end tags", testing_html::unknownEndTags(50)},
        {"misnested formatting", repeated(50, "<div><b>x</div>y</b>")},
        {"formatting across blocks", repeated(50, "<b><i><div><p>x</b>y</i>")},
        {"implied paragraphs and breaks", repeated(50, "</p></br><col><isindex>")},
        {"tables", repeated(30, "<table><td>a<tr><th>b<tbody><col>")},
        {"foreign content", repeated(30, "<svg><g><path/><foreignObject><b>x</svg>y")},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const auto tree = treeShape(shape.html);
        const auto estimate = html::estimateParse(shape.html);
        EXPECT_GE(estimate.depth, tree.depth);
        EXPECT_GE(estimate.elements, tree.elements);
        // Close enough that real mail keeps its formatting.
        EXPECT_LE(estimate.elements, tree.elements * 4 + 100);
    }
}

// Every way found to make the parser nest deep, some of them hidden from a naive count of
// tags: each must be seen as at least three quarters as deep as the parser makes it.
TEST(HtmlNesting, DeepShapesAreSeenAsDeepAsTheParserBuildsThem) {
    const int n = 2000;
    const std::vector<Shape> shapes{
        {"divs", repeated(n, "<div>")},
        {"list items", repeated(n, "<ul><li>")},
        {"self-closing divs", repeated(n, "<div/>")},
        {"end tags the parser ignores", repeated(n, "<span><div></span>")},
        {"stray end tags", repeated(n, "<div></b></span></x-y></li>")},
        {"formatting reopened in every paragraph",
         repeated(600, [](int i) { return "<p><b id=" + std::to_string(i) + ">x</p>"; })},
        {"style inside svg is markup", "<svg><style>" + repeated(n, "<div>")},
        {"style inside select is markup", "<select><style></select>" + repeated(n, "<div>")},
        {"comment ended by --!>", "<!-- a --!>" + repeated(n, "<blockquote>")},
        {"tables", repeated(n / 4, "<table><tr><td>")},
        {"fonts in svg", "<svg>" + repeated(n, "<font>")},
        {"unclosed spans in a paragraph", "<p>" + repeated(n, "<span>") + "<table>"},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const auto depth = treeDepth(shape.html);
        EXPECT_GE(depth, 550u) << "the shape nests";
        EXPECT_TRUE(nestsDeeperThan(shape.html, depth * 3 / 4)) << depth;
    }
}

// Long runs of elements the parser closes by itself stay shallow, so no real mail falls back.
TEST(HtmlNesting, SiblingsTheParserClosesStayShallow) {
    const int n = 3000;
    const std::vector<Shape> shapes{
        {"unclosed paragraphs", repeated(n, "<p>text")},
        {"unclosed list items", "<ul>" + repeated(n, "<li>item")},
        {"unclosed rows and cells", "<table>" + repeated(n, "<tr><td>a<td>b")},
        {"unclosed options", "<select>" + repeated(n, "<option>o")},
        {"unclosed terms", "<dl>" + repeated(n, "<dt>t<dd>d")},
        {"unclosed headings", repeated(n, "<h2>title")},
        {"unclosed links", repeated(n, "<a href='https://e.com'>link")},
        {"unclosed fonts in cells", "<table><tr>" + repeated(n, "<td><font color=red>x</td>")},
        {"self-closed svg paths", "<svg>" + repeated(n, "<path d='M0'/>") + "</svg>"},
        {"line breaks and images", repeated(n, "<br><img src=x><hr>")},
        {"markup inside script and comments",
         repeated(n, "<script><div><div></script><!-- <div> --><textarea><div></textarea>")},
        {"closed formatting", repeated(n, "<b>x</b><i>y</i><u><s>z</s></u>")},
        {"misnested formatting", repeated(n, "<div><b>x</div>y</b>")},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        EXPECT_LE(treeDepth(shape.html), 12u) << "the shape is flat";
        EXPECT_FALSE(nestsDeeperThan(shape.html, 40));
    }
}

TEST(HtmlNesting, FixtureMailIsFarFromTheLimit) {
    int mails = 0;
    for (const char* folder : {"render/corpus", "markdown"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(CORVANE_FIXTURES_DIR) / folder)) {
            if (entry.path().extension() != ".html")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_FALSE(nestsDeeperThan(text.str(), html::maximumNestingDepth / 20)) << entry.path();
            EXPECT_LE(html::estimateParse(text.str()).elements, html::elementBudget(text.str().size()) / 4)
                << entry.path();
            ++mails;
        }
    }
    EXPECT_GT(mails, 50);
}

TEST(HtmlNesting, FlatTextKeepsTheWordsAndDropsTheMarkup) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<p>Fish &amp; chips</p><p>&lt;b&gt; &eacute;t&#233;</p>", "Fish & chips\n\n<b> été"},
        {"<div>a<br>b</div>\n\n\n<div>\n\nc</div>", "a\nb\n\nc"},
        {"<script>var x = '<p>';</script><style>p {}</style><title>T</title>words", "words"},
        {"x<<b>y</b>div>z", "x<ydiv>z"},
        {"<!-- hidden --!>shown<!-->also", "shownalso"},
        {"<textarea><b>kept</b></textarea><plaintext><i>all</i>", "<b>kept</b>\n<i>all</i>"},
        {"<a title='a > b' href=x>link</a> <img alt=\"1 > 0\">", "link"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(html::flatText(input), expected) << input;
}

// Past the limit both files show the mail's text, escaped, and nothing of its markup.
TEST(HtmlNesting, TooDeepMailIsRenderedAsItsText) {
    using MessageMarkdownRenderer::AttachmentsRenderMode;
    const std::string deep = repeated(static_cast<int>(html::maximumNestingDepth), "<div>") +
                             "Fish &amp; chips &lt;script&gt; *not bold*<img src=x onerror=alert(1)>" +
                             "<a href='javascript:alert(2)'>link</a>";
    const auto mail =
        testing_messages::message({{"Subject", "Deep"}}, {testing_messages::textPart("text/html", deep)});

    const auto page = MessageHTMLRenderer::render(mail, testing_messages::record(), std::nullopt,
                                                  AttachmentsRenderMode::metadataOnly(), {}, false, false);
    EXPECT_NE(
        page.find(
            "<body><pre style=\"white-space: pre-wrap\">\nFish &amp; chips &lt;script&gt; *not bold*link"
            "</pre></body></html>\n"),
        std::string::npos)
        << page;
    EXPECT_EQ(page.find("<div"), std::string::npos);
    EXPECT_EQ(page.find("onerror"), std::string::npos);
    EXPECT_EQ(page.find("javascript"), std::string::npos);

    const auto markdown =
        MessageMarkdownRenderer::render(mail, testing_messages::record(), std::nullopt,
                                        AttachmentsRenderMode::metadataOnly(), {}, false, false, true);
    EXPECT_TRUE(markdown.ends_with("---\n\nFish & chips &lt;script> \\*not bold\\*link\n")) << markdown;
}

struct Budgeted {
    const char* name;
    std::string html;
    bool passesTheScan; // only the parser's allocations tell it
};

// Mail that would make the parser build far more than its size, as the senders made
// it: both files and the page show its text, in time and space linear in its size.
TEST(HtmlNesting, MailPastTheBudgetIsRenderedAsItsText) {
    using MessageMarkdownRenderer::AttachmentsRenderMode;
    const std::vector<Budgeted> cases{
        {"reopened formatting (47 KB)", testing_html::reopenedFormatting(3000, 1000), false},
        {"cells outside a table (500 KB)", testing_html::strayCells(20, 5000), false},
        {"unknown end tags (880 KB)", testing_html::unknownEndTags(88000), false},
        {"reopened long attributes", testing_html::reopenedAttributes(20000, 1000), true},
    };
    for (const auto& [name, body, passesTheScan] : cases) {
        SCOPED_TRACE(name);
        EXPECT_NE(html::exceedsParseBudget(body), passesTheScan);
        if (passesTheScan) {
            EXPECT_THROW(html::Document::parse(body), html::HtmlBudgetError);
        }
        const auto mail =
            testing_messages::message({{"Subject", "Big"}}, {testing_messages::textPart("text/html", body)});
        const auto page =
            MessageHTMLRenderer::render(mail, testing_messages::record(), std::nullopt,
                                        AttachmentsRenderMode::metadataOnly(), {}, false, false);
        EXPECT_NE(page.find("<body><pre style=\"white-space: pre-wrap\">"), std::string::npos);
        EXPECT_LE(page.size(), 2 * body.size() + 4096);
        const auto markdown =
            MessageMarkdownRenderer::render(mail, testing_messages::record(), std::nullopt,
                                            AttachmentsRenderMode::metadataOnly(), {}, false, false, true);
        EXPECT_LE(markdown.size(), 2 * body.size() + 4096);
        EXPECT_EQ(markdown.find("**"), std::string::npos);
    }
}

// Gumbo uses every block it asks for without a check: a null one must end the parse with an
// error, not with a crash.
std::size_t blocksLeft = 0;
void* runningDry(std::size_t size) {
    if (blocksLeft == 0)
        return nullptr;
    --blocksLeft;
    return std::malloc(size);
}

TEST(HtmlNesting, MemoryRunningOutEndsTheParseWithAnError) {
    const std::string text = "<p>Fish <b>and</b> <i>chips</i></p>" + repeated(200, "<div>more</div>");
    for (const std::size_t blocks : {0u, 1u, 5u, 40u, 300u}) {
        SCOPED_TRACE(blocks);
        blocksLeft = blocks;
        EXPECT_THROW(html::Document::parse(text, {std::numeric_limits<std::size_t>::max(), &runningDry}),
                     html::HtmlMemoryError);
    }
    blocksLeft = std::numeric_limits<std::size_t>::max();
    EXPECT_NO_THROW(html::Document::parse(text, {std::numeric_limits<std::size_t>::max(), &runningDry}));
}

} // namespace
} // namespace corvane
