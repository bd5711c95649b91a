// The preview line and the image sources of the attachment filter are one-pass scans. They give
// what the regular expressions they replaced gave (kept here as the reference) on a table of
// ordinary and awkward texts, and finish on the hostile bodies that made those quadratic.
#include "app/ui/conversation/page/MessageFileProperties.h"
#include "app/ui/conversation/page/MessageViewText.h"
#include "core/platform/Utf8.h"
#include "core/text/UnicodeText.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Cuts the text at the quoted-history mark (with no mark, find gives npos and substr keeps all of
// it), strips the markup of its kind by regular expressions, then joins the first 60 words with
// single spaces.
std::string referencePreview(const MessageFileDocument& document) {
    std::string text = document.text.substr(0, document.text.find("<!-- quoted-history -->"));
    // The shortest match ends a comment at its first closing mark, across line breaks. A comment
    // that is never closed does not match and stays in the text.
    const unicode::Regex comment(R"(<!--[\s\S]*?-->)");
    if (document.isHTML) {
        const unicode::Regex body("<body", unicode::Regex::Options::caseInsensitive);
        std::size_t offset = 0;
        // Written as at + 5 <= size, so a text shorter than five bytes skips the loop; size() - 5
        // would wrap around. With no body tag the offset stays 0 and the whole text is kept.
        for (std::size_t at = 0; at + 5 <= text.size(); ++at) {
            std::string piece = text.substr(at, 5);
            for (char& c : piece) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            if (piece == "<body") {
                offset = at;
                break;
            }
        }
        text.erase(0, offset);
        // The back reference makes a style block end at a style tag and a script block at a script
        // tag, in either case of letters. A block without its end tag loses its tags further down,
        // but its content stays.
        const unicode::Regex blocks(R"(<(style|script)[^>]*>[\s\S]*?</\1>)",
                                    unicode::Regex::Options::caseInsensitive);
        const unicode::Regex tags(R"(<[^>]+>)");
        // Comments go before tags, because the tag pattern stops at the first >: from "<!-- a > b
        // -->" it would leave " b -->" behind.
        text = comment.replaceAll(text, " ");
        text = blocks.replaceAll(text, " ");
        text = tags.replaceAll(text, " ");
        text = unicode::Regex("&nbsp;").replaceAll(text, " ");
        // Comes after &nbsp;, so that "&amp;nbsp;" ends as the literal text "&nbsp;" and is not
        // turned into a space by a second decoding.
        text = unicode::Regex("&amp;").replaceAll(text, "&");
    } else {
        const unicode::Regex links(R"(!?\[([^\]]*)\]\([^)]*\))");
        const unicode::Regex marks(R"([#>*_`|~]+)");
        // The front matter must go while its dashes and lines are still as written, before the
        // patterns below change the text.
        text = splitFrontMatter(text).body;
        text = comment.replaceAll(text, " ");
        // Keeps the text between the square brackets. The optional ! takes images along, so
        // "![logo](a.png)" becomes "logo".
        text = links.replaceAll(text, "$1");
        text = marks.replaceAll(text, " ");
    }
    std::vector<std::string> words;
    std::string word;
    // Goes by code points and not bytes, so that whitespace outside ASCII splits words as well.
    for (char32_t c : utf8::decode(text)) {
        if (unicode::isWhitespaceOrNewline(c)) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // word is gathered.
                word.clear();
            }
            if (words.size() == 60) {
                break;
            }
            continue;
        }
        utf8::append(word, c);
    }
    // The last word may have no whitespace after it and is added here. After the break above, word
    // is empty.
    if (!word.empty() && words.size() < 60) {
        words.push_back(std::move(word));
    }
    std::string joined;
    for (const std::string& each : words) {
        joined += (joined.empty() ? "" : " ") + each;
    }
    return joined;
}

// Gives the sources of the img tags first and those of the Markdown images after them, so the
// order is not that of the text when both occur. replaceEach serves as a loop over the matches:
// each callback returns the match unchanged, and the resulting text is dropped.
std::vector<std::string> referenceImageSources(std::string_view text) {
    const unicode::Regex imageSource(R"re(<img\b[^>]*?\bsrc\s*=\s*("([^"]*)"|'([^']*)'))re",
                                     unicode::Regex::Options::caseInsensitive);
    // The address ends at whitespace, a closing parenthesis or >, and a leading < is skipped: "(
    // <b.png> )" gives "b.png".
    const unicode::Regex markdownImage(R"re(!\[[^\]]*\]\(\s*<?([^)\s>]+))re");
    std::vector<std::string> sources;
    imageSource.replaceEach(text, [&](const std::vector<std::string>& groups) {
        // Group 1 is the value with its quotes, and its first character tells which group holds
        // the bare value: 3 for single quotes, 2 for double ones. Entities are decoded here, but
        // not in the Markdown sources below.
        sources.push_back(decodeBasicEntities(groups[1].starts_with('\'') ? groups[3] : groups[2]));
        return groups[0];
    });
    markdownImage.replaceEach(text, [&](const std::vector<std::string>& groups) {
        sources.push_back(groups[1]);
        return groups[0];
    });
    return sources;
}

// Fills the document by position, so the order of these values must follow that of its members.
// What is neither text nor kind stays empty.
MessageFileDocument document(std::string text, bool isHTML) {
    return {isHTML ? "m.html" : "m.md", std::move(text), isHTML, {}, "", {}, "", {}, {}, {}, {}};
}

// Unclosed, nested and overlapping markup of both kinds, mixed case, empty values and characters
// outside ASCII. A new awkward text added here is picked up by both comparisons with the
// reference.
const std::vector<std::string>& awkwardTexts() {
    static const std::vector<std::string> texts{
        "",
        "plain words only",
        "# Hi *there*\n\nSee [the site](https://e.com) and ![logo](a.png) `code`|~\n<!-- note -->after",
        "[a][b](c) [x](y [z](w) ![i](j)! !![k](l)",
        "[unclosed ( [a]( no close [b] (c)",
        "![![![![ [[[[ ]]]] ((((",
        "<!-- a --> b <!-- c <!-- d --> e <!--> f <!---> g --> h <!-- open",
        "<!--x-->[l](m)<!--",
        "---\nsubject: x\n---\nbody [t](u) **bold** __u__ > quote #tag",
        "<head><title>T</title><style>p{}</style></head><BODY><style>x</style><script>y()</script>"
        "<p>Tom&nbsp;&amp;&nbsp;Jerry &lt;3</p><!-- c --><p>end</p>",
        "<body><STYLE media=x>a</style>b<script>c</SCRIPT>d<styles>e</styles>f<scripts x>g</script>h",
        "<body><style>never closed <p>x</p> <script>y</script> z",
        "<body><style <p>x</p> </style> after",
        "<body><style>a</style <b>c</b></style>d<script>e</script>",
        "<body>a <> b < c > d <e <f> g> h <",
        "<body>&amp;nbsp; &nbsp;&amp;amp; &AMP;",
        "no body <p>here</p> <BoDy class=x>there</body>",
        "<body>é <b>ü</b> 😀 <!-- ö --> ß",
        "<img src=\"a.png\"><IMG ALT=x SRC = 'b%20c.png'><img\tsrc=\"&quot;q&amp;.png\">",
        "<img alt=\"x src='in-alt.png'\" src=\"real.png\"> <imgsrc=\"no.png\"> <img-x src=\"no2.png\">",
        "<img src=\"unclosed.png> <img src='ok.png'> <img srcset=\"x\" src=\"after.png\">",
        "<img data-src=\"d.png\" src=\"s.png\"><img src=x.png><img src=\"\"><img src=''>",
        "<img <img <img src=\"nested.png\"> <img src=\"two.png\"",
        "<img title='a > b' src=\"gt.png\"> <img src=\"q'uote.png\" alt='x\"y'>",
        "![x](a.png) ![y]( <b.png> ) ![z](<) ![w](<>) ![v]() ![u](c.png\"t\") ![t](\nd.png)",
        "![a![b](c.png) ![d]](e.png) ![f](g h.png) ![i](j)k.png)",
        "<img src=\"a.png\" ![m](md.png) <img src='b.png'>",
    };
    return texts;
}

TEST(TextScans, PreviewGivesWhatTheRegularExpressionsGave) {
    for (const std::string& text : awkwardTexts()) {
        // Each text is read as Markdown and as HTML, whatever it was written as, so each path also
        // meets the other's markup.
        for (bool isHTML : {false, true}) {
            const MessageFileDocument file = document(text, isHTML);
            EXPECT_EQ(previewText(file), referencePreview(file)) << (isHTML ? "html: " : "md: ") << text;
        }
    }
}

TEST(TextScans, ImageSourcesGiveWhatTheRegularExpressionsGave) {
    for (const std::string& text : awkwardTexts()) {
        EXPECT_EQ(imageSources(text), referenceImageSources(text)) << text;
    }
}

// Appends whole pieces until the text has at least the given number of bytes. It may run over by
// less than one piece, which the reserve allows for. The piece must not be empty, or the loop
// would not end.
std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

// 60 KB of unmatched openers: the bodies that froze the window for half a minute.
TEST(TextScans, HostileBodiesGiveTheirPlainAnswer) {
    const std::size_t size = 60 * 1024;
    // Compared whole, but never printed: the answers are tens of kilobytes.
    const std::string brackets = repeated("![", size);
    // Without a closing bracket no link matches, and without whitespace the whole body is a single
    // word, so the 60-word limit does not cut it.
    EXPECT_TRUE(previewText(document(brackets, false)) == brackets);
    EXPECT_TRUE(imageSources(brackets).empty());
    const std::string comments = repeated("<!--", size);
    EXPECT_TRUE(previewText(document(comments, false)) == comments);
    EXPECT_TRUE(previewText(document(comments, true)) == comments);
    EXPECT_TRUE(imageSources(comments).empty());
    EXPECT_TRUE(imageSources(repeated("<img alt=x ", size)).empty());
    // Each source runs from one opener's quote to the quote of the next, so two pieces make one
    // source. 61,440 bytes take 5,586 pieces of 11 bytes, rounded up, which gives 2,793 sources.
    EXPECT_EQ(imageSources(repeated("<img src=\"x", size)).size(), (size + 10) / 11 / 2);
    const std::string styles = repeated("<style", size);
    // The complete body tag is removed; the style openers have no > and stay as text.
    EXPECT_TRUE(previewText(document("<body>" + styles, true)) == styles);
    const std::string links = repeated("[a](", size);
    EXPECT_TRUE(previewText(document(links, false)) == links);
    EXPECT_EQ(visibleTextBlocks(brackets, false), (std::vector<std::uint32_t>{size}));
    EXPECT_EQ(visibleTextBlocks(comments, true).size(), 1u);
    // The text holds 15,360 paragraphs, but the list of blocks stops at 4,096.
    EXPECT_EQ(visibleTextBlocks(repeated("<p>x", size), true).size(), 4096u);
}

// The blocks a page shows by their visible length: paragraphs however their lines are wrapped,
// each list item, heading and quoted line on its own; markup, front matter and style blocks
// count nothing.
TEST(TextScans, CountTheBlocksAPageShows) {
    using Blocks = std::vector<std::uint32_t>;
    struct Case {
        const char* text;
        bool isHTML;
        Blocks blocks;
    };
    // The numbers are lengths after the markup is gone. "Two lines of one paragraph." is 27, its
    // line break counting as one space. A list item keeps its dash, so "- one" is 5, while "#
    // Title" loses its mark and is 5 as well. "See the site and this ." is 23, with a space where
    // the second ** stood. The two cells of a table row share one block of 2.
    const std::vector<Case> cases{
        {"", false, {}},
        {"---\nto: a\n---\nHi Ann,\n\nTwo lines\nof one paragraph.\n", false, {7, 27}},
        {"- one\n- two\n\n# Title\n> quoted  text\n", false, {5, 5, 5, 11}},
        {"See [the site](https://e.com) and **this**.", false, {23}},
        {"<!-- hidden -->\nshown", false, {5}},
        {"<html><head><style>p{}</style></head><body><p>One</p><p>Two &amp; three</p>x<br>y</body></html>",
         true,
         {3, 11, 1, 1}},
        {"<body><div><span>in</span> <b>line</b></div><table><tr><td>a</td><td>b</td></tr></table></body>",
         true,
         {7, 2}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(visibleTextBlocks(testCase.text, testCase.isHTML), testCase.blocks);
    }
}

} // namespace
} // namespace corvane
