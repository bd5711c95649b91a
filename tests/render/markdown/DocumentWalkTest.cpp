/*
 * Converts small HTML snippets and compares the complete Markdown, covering parsing, tree walk and
 * rendering in one go. Most cases go through expectAll, which calls simple and so uses the
 * unformatted output. The later tests feed broken, very deep, very wide and very long input, where
 * the checks are on validity, surviving text or output size, and the last one runs the formatted
 * conversion on several threads at once.
 */
#include "core/platform/Utf8.h"
#include "core/render/html/TreeBuilder.h"
#include "core/render/markdown/HTMLToMarkdown.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

std::string simple(std::string_view html, const std::map<std::string, std::string>& images = {}) {
    return convertHTMLToMarkdown(html, images, false);
}

struct Case {
    const char* html;
    const char* markdown;
};

// The HTML is streamed into the failure message, since all cases of a table share one source line.
void expectAll(std::initializer_list<Case> cases) {
    for (const Case& c : cases)
        EXPECT_EQ(simple(c.html), c.markdown) << c.html;
}

TEST(DocumentWalk, LineBreaksAndParagraphs) {
    // One break becomes a backslash at the line end. Two breaks split the paragraph, even with
    // whitespace between them, and a break at the start of a paragraph vanishes.
    expectAll({
        {"<p>a<br>b</p>", "a\\\nb"},
        {"<p>a<br><br>b</p>", "a\n\nb"},
        {"<p>a<br> \n <br>b</p>", "a\n\nb"},
        {"<p><br>a</p>", "a"},
        {"a<div>b</div>c", "a\n\nb\n\nc"},
        {"<span>a</span> <span>b</span>", "a b"},
        {"<script>x</script><style>y</style>", ""},
        // Elements whose content no reader sees.
        {"a<noembed>x</noembed><noframes>y</noframes><iframe>z</iframe><template>t</template>b", "ab"},
    });
}

TEST(DocumentWalk, Images) {
    // The image key is matched without angle brackets and without regard to case, so "cid:<Part1>"
    // finds "part1". The space in the path becomes %20, and its parentheses require the
    // destination to stand in angle brackets.
    const std::map<std::string, std::string> images = {{"part1", "attachments/t1/a (1).png"}};
    EXPECT_EQ(simple("<img src='cid:<Part1>' alt=''>", images), "![image](<../attachments/t1/a%20(1).png>)");
    // A cid with no entry in the map keeps its original address.
    EXPECT_EQ(simple("<img src='cid:other' alt='a'>", images), "![a](cid:other)");
    // Schemes are compared after dropping control characters, whitespace and case differences, so
    // "Da\tta:" still counts as data. Images with a width or height of 1 or 2 are dropped, and 3
    // is the first size kept in these cases.
    expectAll({
        {"x<img src='data:image/gif;base64,R0lG' alt='alt'>", "x"},
        {"x<img src='javascript:alert(1)' alt='alt'>", "x"},
        {"x<img src='&#x0C; Java\tScript:alert(1)'>", "x"},
        {"x<img src='VBScript:msgbox(1)' alt='alt'>", "x"},
        {"x<img src='Da\tta:image/png;base64,AA'>", "x"},
        {"<img src='https://x.org/a.png' width='1'>", ""},
        {"<img src='https://x.org/a.png' height='2'>", ""},
        {"<img src='https://x.org/a.png' width='3'>", "![image](https://x.org/a.png)"},
        {"<img src='https://x.org/a.png' style='max-height:1px'>", ""},
        {"<img src='  ' alt='none'>", ""},
        {"<p>a <img src='https://x.org/i.png' alt=' two\n words '> b</p>",
         "a ![two words](https://x.org/i.png) b"},
    });
}

TEST(DocumentWalk, ListStarts) {
    // Start numbers are clamped to 0 through 999999999, because a CommonMark list number has at
    // most nine digits. Text that is not a number falls back to 1, and unordered lists ignore the
    // attribute.
    expectAll({
        {"<ol start='-4'><li>a</li></ol>", "0. a"},
        {"<ol start='abc'><li>a</li></ol>", "1. a"},
        {"<ol start=' 7 '><li>a</li></ol>", "7. a"},
        {"<ol start='2000000000'><li>a</li></ol>", "999999999. a"},
        {"<ul start='5'><li>a</li></ul>", "- a"},
    });
}

TEST(DocumentWalk, Links) {
    // A refused or fragment-only target removes the link but keeps its text. In the last case the
    // HTML parser closes the outer anchor when the inner one opens, which leaves the outer one
    // empty, so it writes nothing.
    expectAll({
        {"<a href='  javascript:alert(1)'>x</a>", "x"},
        {"<a href='jav&#x0A;ascript:alert(1)'>x</a>", "x"},
        {"<a href='&#x0C; java\tscript:alert(1)'>x</a>", "x"},
        {"<a href='DATA:text/html,x'>x</a>", "x"},
        {"<a href='#section'>x</a>", "x"},
        {"<a href='https://x.org/A'>x</a>", "[x](https://x.org/A)"},
        {"<a href='https://x.org'>a</a><a href='https://x.org'>b</a>",
         "[a](https://x.org)[b](https://x.org)"},
        {"<a href='https://x.org'><a href='https://y.org'>inner</a></a>", "[inner](https://y.org)"},
    });
}

TEST(DocumentWalk, Preformatted) {
    // The HTML rules drop one newline directly after the opening tag. Line endings become plain
    // newlines, no-break spaces become ordinary ones and trailing newlines are cut, so the closing
    // fence follows the last text line.
    expectAll({
        {"<pre> \n\t </pre>", ""},
        {"<pre>\nline</pre>", "```\nline\n```"},
        {"<pre>a\r\nb\xC2\xA0"
         "c\n\n</pre>",
         "```\na\nb c\n```"},
        {"<pre><p>one</p><p>two</p></pre>", "```\none\ntwo\n```"},
    });
}

TEST(DocumentWalk, Headings) {
    // A block inside a heading splits it into two headings of the same level. A nested heading
    // ends the outer one in the parser, so "tail" comes out as a plain paragraph. Bold is left
    // out, as headings carry their own emphasis.
    expectAll({
        {"<h2>Title<div>More</div></h2>", "## Title\n\n## More"},
        {"<h1>Outer <h2>inner</h2> tail</h1>", "# Outer\n\n## inner\n\ntail"},
        {"<h3><b>Bold</b> heading</h3>", "### Bold heading"},
    });
}

TEST(DocumentWalk, LayoutTables) {
    // A single row, or a table marked as presentation, is laid out as text. Cells holding only
    // inline content join with a space, while cells with paragraphs stay separate blocks.
    expectAll({
        {"<table><tr><td>a</td><td>b</td></tr></table>", "a b"},
        {"<table><tr><td><p>a</p></td><td><p>b</p></td></tr></table>", "a\n\nb"},
        {"<table role='presentation'><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
         "a b\n\nc d"},
    });
}

TEST(DocumentWalk, DataTableDetection) {
    // Despite its name this is one row of two cells. The lambda puts it after the given first row,
    // so a case built that way has two rows in all.
    const char* twoByTwo = "<tr><td>c</td><td>d</td></tr>";
    const auto table = [&](std::string firstRow) { return "<table>" + firstRow + twoByTwo + "</table>"; };
    // The cases sit on both sides of each limit: 400 characters in a cell pass and 401 fail, two
    // paragraphs pass and three fail, a 16 pixel image passes and a 100 pixel one fails. Uneven
    // rows need header cells. Hidden cells and rows are not counted, so the hidden third cell
    // leaves two columns and the hidden body leaves only one row.
    const std::pair<std::string, bool> cases[] = {
        {table("<tr><td>a</td><td>b</td></tr>"), true},
        {table("<tr><td>a</td><td>b</td><td>e</td></tr>"), false},
        {table("<tr><th>a</th><th>b</th><th>e</th></tr>"), true},
        {"<table><tr><td>a</td><td>b</td></tr></table>", false},
        {"<table><tr><td>a</td></tr><tr><td>b</td></tr></table>", false},
        {table("<tr><td>a<ul><li>x</li></ul></td><td>b</td></tr>"), false},
        {table("<tr><td><h3>a</h3></td><td>b</td></tr>"), false},
        {table("<tr><td><p>1</p><p>2</p></td><td>b</td></tr>"), true},
        {table("<tr><td><p>1</p><p>2</p><p>3</p></td><td>b</td></tr>"), false},
        {table("<tr><td>" + std::string(401, 'x') + "</td><td>b</td></tr>"), false},
        {table("<tr><td>" + std::string(400, 'x') + "</td><td>b</td></tr>"), true},
        {table("<tr><td><img src='https://x.org/s.gif' width='1'>a</td><td>b</td></tr>"), true},
        {table("<tr><td><img src='https://x.org/i.png' width='16' height='16'>a</td><td>b</td></tr>"), true},
        {table("<tr><td><img src='https://x.org/i.png' width='100'>a</td><td>b</td></tr>"), false},
        {table("<tr><td>a</td><td style='display:none'>h</td><td>b</td></tr>"), true},
        {"<table><tbody style='display:none'><tr><td>a</td><td>b</td></tr></tbody>" + std::string(twoByTwo) +
             "</table>",
         false},
    };
    for (const auto& [html, isTable] : cases) {
        // The delimiter row is written only for pipe tables, so finding it tells the two layouts
        // apart.
        EXPECT_EQ(simple(html).find("| --- |") != std::string::npos, isTable) << html << "\n" << simple(html);
    }
}

TEST(DocumentWalk, DataTableCells) {
    // A colspan is filled up with empty cells, and zero or negative spans count as 1. Paragraphs
    // in a cell are joined by <br>, since a pipe table row must stay on one line. Bold from the
    // table reaches every cell, italic from the row only its own cells, and the yellow background
    // is absent in unformatted output.
    expectAll({
        {"<table><tr><td colspan='3'>a</td></tr><tr><td>b</td><td>c</td><td>d</td></tr></table>",
         "| a |   |   |\n| --- | --- | --- |\n| b | c | d |"},
        {"<table><tr><td colspan='0'>a</td><td colspan='-2'>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
         "| a | b |\n| --- | --- |\n| c | d |"},
        {"<table><tr><th>H</th><th>I</th></tr><tr><td><p>one</p><p>two</p></td><td>a|b</td></tr></table>",
         "| H | I |\n| --- | --- |\n| one<br>two | a\\|b |"},
        {"<table><tr><td><code>x*y</code></td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
         "| `x*y` | b |\n| --- | --- |\n| c | d |"},
        {"<table style='font-weight:bold'><tr style='font-style:italic'><td style='background:yellow'>a</td>"
         "<td>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
         "| ***a*** | ***b*** |\n| --- | --- |\n| **c** | **d** |"},
    });
    // The span of 999 is cut to 50 columns, and 50 cells in the first line are bounded by 51
    // pipes.
    const std::string wide = simple("<table><tr><th colspan='999'>a</th></tr><tr><td>b</td></tr></table>");
    EXPECT_EQ(std::count(wide.begin(), wide.begin() + static_cast<long>(wide.find('\n')), '|'), 51);
}

TEST(DocumentWalk, NoBodyDocumentAndUnusualRoots) {
    EXPECT_EQ(simple(""), "");
    EXPECT_EQ(simple("just text"), "just text");
    EXPECT_EQ(simple("<frameset><frame src='x'></frameset>"), "");
}

// Hostile and broken input converts to some Markdown without crashing.
TEST(DocumentWalk, BadInput) {
    // FF and FE never occur in UTF-8, C3 lacks its continuation byte, and the title ends inside a
    // three-byte sequence. The output must still be valid and keep the text that follows.
    const std::string invalidUtf8 = simple("<p>a\xFF\xFE b\xC3</p><p title='\xE2\x82'>c</p>");
    EXPECT_TRUE(utf8::isValid(invalidUtf8));
    EXPECT_NE(invalidUtf8.find('c'), std::string::npos);

    // The parser reopens unclosed formatting elements after the div ends, so "after" is still bold
    // and italic.
    EXPECT_EQ(simple("<div><b>bold <i>both</div> after"), "**bold *both***\n\n***after***");

    // The parser itself slows down quadratically on deeply nested blocks, so the deepest
    // case nests inline elements.
    std::string spans;
    for (int i = 0; i < 100000; ++i)
        spans += "<span>";
    EXPECT_EQ(simple(spans + "deep"), "deep");
    std::string blocks;
    for (int i = 0; i < 3000; ++i)
        blocks += "<div><blockquote>";
    // Comparing only the first three quote markers leaves open how deep the nesting goes.
    EXPECT_EQ(simple(blocks + "quoted").substr(0, 6), "> > > ");

    std::string tables;
    for (int i = 0; i < 3000; ++i)
        tables += "<table><tr><td>";
    // Each table has a single cell, so none is a data table and no wrapper leaves a trace.
    EXPECT_EQ(simple(tables + "cell"), "cell");

    // Lists nest as deep as the parser nests (below its html and body elements), and the text
    // of those deeper stays.
    std::string lists;
    for (int i = 0; i < 3000; ++i)
        lists += "<ul><li>";
    const std::string listMarkdown = simple(lists + "item");
    std::string markers;
    // html and body use two levels and each list uses two more, for ul and li. A maximum depth of
    // 10, for example, would give (10 - 2) / 2 = 4 markers.
    for (std::size_t i = 0; i < (html::maximumDepth - 2) / 2; ++i)
        markers += "- ";
    EXPECT_EQ(listMarkdown, markers + "item");

    std::string columns = "<table>";
    for (int row = 0; row < 2; ++row) {
        columns += "<tr>";
        for (int i = 0; i < 10000; ++i)
            columns += "<td>" + std::to_string(i) + "</td>";
        columns += "</tr>";
    }
    const std::string wide = simple(columns + "</table>");
    // Header, delimiter and row make two newlines, but so do two paragraphs with a blank line
    // between them. The count therefore proves that rows stay whole, not which layout was chosen.
    EXPECT_EQ(std::count(wide.begin(), wide.end(), '\n'), 2);

    std::string style = "<p style='";
    while (style.size() < 1'000'000)
        style += "color: rgb(999999, -5, 1e400); font-weight: 900;";
    // The weight of 900 counts as bold, while the colour has no effect in unformatted output.
    EXPECT_EQ(simple(style + "'>big</p>"), "**big**");
}

// Ragged data tables would be padded to their widest row; one wide header row over many
// short rows is laid out as blocks instead of multiplying the output.
TEST(DocumentWalk, RaggedTableOutputStaysProportional) {
    // 201 header cells of span 50 make 10050 columns. Padding 2000 short rows to that width would
    // write about 20 million cells for roughly 43 KB of input.
    std::string html = "<table><tr><th colspan='50'>h</th>";
    for (int i = 0; i < 200; ++i)
        html += "<th colspan='50'>h</th>";
    html += "</tr>";
    for (int i = 0; i < 2000; ++i)
        html += "<tr><td>r</td></tr>";
    const std::string markdown = simple(html + "</table>");
    EXPECT_LT(markdown.size(), 10 * html.size());
}

TEST(DocumentWalk, ConcurrentConversionsAgree) {
    // The text mixes an accented letter, an emoji with a skin tone modifier, bold that ends on
    // punctuation before a letter, and a link whose text equals its target.
    const std::string html = "<p>caf\xC3\xA9 <b>bold!</b>x \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD_y <a "
                             "href='https://x.org'>https://x.org</a></p>";
    const std::string expected = convertHTMLToMarkdown(html, {}, true);
    std::vector<std::thread> threads;
    // The vector has its full size before any thread starts, so each thread writes to its own
    // element and no lock is needed.
    std::vector<std::string> results(4);
    for (std::size_t t = 0; t < results.size(); ++t) {
        // The index is captured by value because the loop changes it while earlier threads are
        // still running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i)
                results[t] = convertHTMLToMarkdown(html, {}, true);
        });
    }
    // Joining must come before the comparison, which reads what the threads wrote.
    for (auto& thread : threads)
        thread.join();
    for (const std::string& result : results)
        EXPECT_EQ(result, expected);
}

} // namespace
} // namespace corvane
