// The bounds of the tree builder: every shape that once took the parser seconds or gigabytes
// stays within them with its text, and real mail builds the tree, text and formatting the gumbo
// parser gives it.

#include "core/render/html/FlatText.h"
#include "core/render/html/HtmlDocument.h"
#include "core/render/html/HtmlTokenizer.h"
#include "core/render/html/TreeBuilder.h"
#include "core/render/markdown/DomWalker.h"
#include "core/render/markdown/HTMLToMarkdown.h"
#include "core/render/markdown/MarkdownTables.h"
#include "core/render/markdown/MarkdownWriter.h"
#include "core/render/MessageHTMLRenderer.h"
#include "core/render/MessageMarkdownRenderer.h"
#include "TestMessages.h"
#include "tests/render/markdown/MarkdownReadBack.h"
#include "tests/support/MailShapes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace corvane {
namespace {

using MessageMarkdownRenderer::AttachmentsRenderMode;

std::string page(const std::string& html) {
    const auto mail =
        testing_messages::message({{"Subject", "Mail"}}, {testing_messages::textPart("text/html", html)});
    return MessageHTMLRenderer::render(mail, testing_messages::record(), std::nullopt,
                                       AttachmentsRenderMode::metadataOnly(), {}, false, false);
}

std::string markdownFile(const std::string& html) {
    const auto mail =
        testing_messages::message({{"Subject", "Mail"}}, {testing_messages::textPart("text/html", html)});
    return MessageMarkdownRenderer::render(mail, testing_messages::record(), std::nullopt,
                                           AttachmentsRenderMode::metadataOnly(), {}, false, false, true);
}

// Formatted Markdown of a document, as the converter writes it.
std::string markdownOf(const html::Document& document) {
    const std::map<std::string, std::string> noImages;
    markdown::DomWalker walker(noImages);
    walker.walk(document.body() ? *document.body() : document.root(), {});
    walker.flushInlines();
    return markdown::MarkdownWriter(walker.takeOps(), true).markdown();
}

std::string withoutSpace(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\f')
            out += c;
    return out;
}

// The text of the tree's nodes, but in the elements given, the way `flatText` reads markup: the
// content of style, script and title elements is not text.
std::string treeText(const html::Document& document, bool (*skipped)(std::string_view)) {
    std::string text;
    const html::Node& root = document.root();
    for (const html::Node* node = root.nextInTree(root); node;) {
        if (node->isElement() && (node->is("style") || node->is("script") || node->is("title") ||
                                  (skipped && skipped(node->name())))) {
            node = node->nextOutside(root);
            continue;
        }
        if (node->isText())
            text += node->text();
        node = node->nextInTree(root);
    }
    return withoutSpace(text);
}

struct TreeShape {
    std::size_t depth = 0;
    std::size_t nodes = 0; // elements, text nodes and attributes
};

TreeShape shapeOf(const html::Document& document) {
    TreeShape shape;
    for (const html::Node* node = document.root().nextInTree(document.root()); node;
         node = node->nextInTree(document.root())) {
        ++shape.nodes;
        shape.nodes += node->attributes().size();
        std::size_t depth = 0;
        for (const html::Node* up = node->parent(); up; up = up->parent())
            ++depth;
        if (node->isElement())
            shape.depth = std::max(shape.depth, depth);
    }
    return shape;
}

// The tree without its comments, which the tree builder leaves out.
std::string withoutComments(html::Document document) {
    std::vector<html::Node*> comments;
    for (html::Node* node = document.root().nextInTree(document.root()); node;
         node = node->nextInTree(document.root()))
        if (node->type() == html::NodeType::comment)
            comments.push_back(node);
    for (html::Node* comment : comments)
        document.remove(*comment);
    return document.outerHtml();
}

TEST(HtmlBounds, BoundNestingAttributesAndNodes) {
    const auto document = html::Document::parse(testing_html::repeatedText(2000, "<div>") + "text");
    EXPECT_EQ(shapeOf(document).depth, html::maximumDepth);
    EXPECT_EQ(treeText(document, nullptr), "text");
    // Forms and links the rules take off the open elements stand above what stays open in them.
    for (const std::string& above : {testing_html::repeatedText(100, "<form><div></form>"),
                                     testing_html::repeatedText(100, "<a><table><td><a>")}) {
        const auto deep = html::Document::parse(above + testing_html::repeatedText(600, "<div>") + "text");
        EXPECT_LE(shapeOf(deep).depth, html::maximumDepth) << above.substr(0, 20);
        EXPECT_EQ(treeText(deep, nullptr), "text");
    }

    std::string attributes = "<p";
    for (int i = 0; i < 1000; ++i)
        attributes += " a" + std::to_string(i);
    const auto capped = html::Document::parse(attributes + ">x");
    EXPECT_EQ(capped.select("p")[0]->attributes().size(), html::HtmlTokenizer::maximumAttributes);

    // SVG and MathML past the bound are not written, but what follows goes by their rules: no
    // raw text or template inside them, and a block's start tag leaves them.
    const std::string deepDivs = testing_html::repeatedText(html::maximumDepth, "<div>");
    const std::vector<std::pair<std::string, std::string>> pastTheBound = {
        {"<svg><iframe>1<b>2</b></iframe>3</svg>4", "1234"},
        {"<svg><style>1<p>2</p></style>3</svg>4", "1234"},
        {"<math><template>1<div>2</div></template>3</math>4", "1234"},
        {"<svg><g><foreignObject><iframe>1</iframe>2</foreignObject>3</g></svg>4", "234"},
        {"<math><mi><svg><script>1<i>2</i></script></svg>3</mi></math><b>4</b>", "1234"},
    };
    for (const auto& [tail, text] : pastTheBound) {
        const auto past = html::Document::parse(deepDivs + tail);
        EXPECT_EQ(treeText(past, nullptr), text) << tail;
        EXPECT_LE(shapeOf(past).depth, html::maximumDepth) << tail;
    }

    // Paragraphs and text runs past the budget: each text node after the last element fits too.
    for (const std::string& dense :
         {testing_html::repeatedText(100000, "<p>"), testing_html::repeatedText(1300, "<p>x"),
          testing_html::repeatedText(30000, "<b>x</b><i>y")}) {
        const TreeShape tree = shapeOf(html::Document::parse(dense));
        EXPECT_LE(tree.nodes, html::nodeBudget(dense.size())) << dense.size() << " bytes";
    }
}

// Once the budget runs out inside a table, the rest of its text stays in its last cell instead of
// moving in front of the table.
TEST(HtmlBounds, TextStaysInATableThatRunsOutOfNodes) {
    std::string sheet = "<table>";
    for (int row = 0; sheet.size() < 1024 * 1024; ++row)
        sheet += "<tr><td>" + std::to_string(row % 10) + "<td>" + std::to_string((row + 1) % 10);
    const html::Document document = html::Document::parse(sheet);
    const html::Node& body = *document.body();
    ASSERT_NE(body.firstChild(), nullptr);
    EXPECT_TRUE(body.firstChild()->is("table"));
    std::size_t digits = 0;
    for (const html::Node* node = body.nextInTree(body); node; node = node->nextInTree(body))
        if (node->isText())
            digits += node->text().size();
    EXPECT_EQ(digits, static_cast<std::size_t>(std::count_if(sheet.begin(), sheet.end(), ::isdigit)));
}

// Every shape of mail that made the parser take seconds or gigabytes, or refuse real mail: the
// tree stays within the bounds and keeps every text, and so do the Markdown file (all it shows of
// the tree) and the page.
TEST(HtmlBounds, EveryShapeKeepsItsTextWithinTheBounds) {
    for (const auto& shape : testing_html::mailShapes()) {
        SCOPED_TRACE(shape.name);
        const std::string html = shape.html(64 * 1024) + "</math></svg><p>Tail words stay.</p>";
        const html::Document document = html::Document::parse(html);
        const TreeShape tree = shapeOf(document);
        EXPECT_LE(tree.depth, html::maximumDepth);
        EXPECT_LE(tree.nodes, html::nodeBudget(html.size()));

        const std::string text = withoutSpace(html::flatText(html));
        const std::string inTree = treeText(document, nullptr);
        EXPECT_TRUE(inTree == text) << inTree.size() << " characters, not " << text.size();
        const std::string rendered = page(html);
        const std::string inPage = withoutSpace(html::flatText(rendered));
        EXPECT_TRUE(inPage == text) << inPage.size() << " characters, not " << text.size();
        if (shape.real)
            continue; // images' alternative text and hidden parts: compared whole below
        const std::string shown = treeText(document, &markdown::isSkippedElement);
        const std::string inMarkdown =
            withoutSpace(testing::visibleText(convertHTMLToMarkdown(html, {}, true)));
        EXPECT_TRUE(inMarkdown == shown) << inMarkdown.size() << " characters, not " << shown.size();
        EXPECT_EQ(rendered.find("<pre style=\"white-space: pre-wrap\">"), std::string::npos);
    }
}

std::vector<std::pair<std::string, std::string>> realMail() {
    std::vector<std::pair<std::string, std::string>> mails;
    for (const auto& shape : testing_html::mailShapes())
        if (shape.real)
            mails.emplace_back(shape.name, shape.html(150 * 1024));
    for (const char* folder : {"render/corpus", "markdown"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(CORVANE_FIXTURES_DIR) / folder)) {
            if (entry.path().extension() != ".html")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            mails.emplace_back(entry.path().filename().string(), text.str());
        }
    }
    return mails;
}

// Real mail builds the tree gumbo builds, a parser of its own, and the same Markdown. Only old
// clients' paragraphs differ, where white space between them stays out of the formatting the
// parser would open again around it.
TEST(HtmlBounds, RealMailBuildsTheTreeAndFormattingOfAnotherParser) {
    const auto mails = realMail();
    EXPECT_GT(mails.size(), 60u);
    for (const auto& [name, html] : mails) {
        SCOPED_TRACE(name);
        EXPECT_EQ(markdownOf(html::Document::parse(html)), markdownOf(html::Document::readBack(html)));
        if (name != "old client") {
            EXPECT_EQ(withoutComments(html::Document::parse(html)),
                      withoutComments(html::Document::readBack(html)));
        }
    }
}

// Old clients' markup of several megabytes and sheets that leave out their end tags were shown as
// their source text; they keep their paragraphs, cells and colours.
TEST(HtmlBounds, LargeRealMailIsShownFormatted) {
    const std::string soup = testing_html::oldClientSoup(3 * 1024 * 1024);
    const std::string markdown = markdownFile(soup);
    EXPECT_NE(markdown.find("<span style=\"color: #"), std::string::npos);
    EXPECT_GT(std::count(markdown.begin(), markdown.end(), '\n'), 2 * 8000);
    const std::string sheet = testing_html::sheet(600 * 1024);
    const std::string cells = markdownFile(sheet);
    EXPECT_NE(cells.find("| h1 | disk | OK |"), std::string::npos);
    EXPECT_NE(page(sheet).find("<tr><td>h1</td><td>disk</td><td>OK</td></tr>"), std::string::npos);
}

TEST(HtmlBounds, FlatTextKeepsTheWordsAndDropsTheMarkup) {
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

// Nested past the bound, the mail keeps its text and the page stays free of active content.
TEST(HtmlBounds, MailNestedPastTheBoundKeepsItsTextSafely) {
    const std::string deep = testing_html::repeatedText(8000, "<div>") +
                             "Fish &amp; chips &lt;script&gt; *not bold*<img src=x onerror=alert(1)>" +
                             "<a href='javascript:alert(2)'>link</a>";
    const std::string rendered = page(deep);
    EXPECT_NE(rendered.find("Fish &amp; chips &lt;script&gt; *not bold*"), std::string::npos) << rendered;
    EXPECT_EQ(rendered.find("onerror"), std::string::npos);
    EXPECT_EQ(rendered.find("javascript"), std::string::npos);
    const std::string markdown = markdownFile(deep);
    EXPECT_TRUE(markdown.ends_with("Fish & chips &lt;script> \\*not bold\\*link\n")) << markdown;
}

// Memory that runs out while the tree is built ends the parse with an error, not with a crash.
std::size_t blocksLeft = 0;
bool runningDry(std::size_t) {
    if (blocksLeft == 0)
        return false;
    --blocksLeft;
    return true;
}

TEST(HtmlBounds, MemoryRunningOutEndsTheParseWithAnError) {
    const std::string text =
        "<p>Fish <b>and</b> <i>chips</i></p>" + testing_html::repeatedText(200, "<div>more</div>");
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
