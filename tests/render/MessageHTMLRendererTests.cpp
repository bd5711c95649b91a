#include "core/render/MessageHTMLRenderer.h"
#include "TestMessages.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace H = MessageHTMLRenderer;
using MessageMarkdownRenderer::AttachmentsRenderMode;
using MessageMarkdownRenderer::MetadataEntry;
using testing_messages::attachmentPart;
using testing_messages::message;
using testing_messages::record;
using testing_messages::textPart;

std::string bodyOf(const std::string& page) {
    const auto start = page.find("<body>");
    const auto end = page.rfind("</body>");
    return start == std::string::npos || end == std::string::npos ? page
                                                                  : page.substr(start + 6, end - start - 6);
}

std::string sanitizedBody(const std::string& html, const std::map<std::string, std::string>& images = {}) {
    return bodyOf(H::sanitizedDocument(html, "", {}, images));
}

struct HostileCase {
    const char* name;
    std::string html;
    std::string expectedBody;
};

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, IsDefused) {
    EXPECT_EQ(sanitizedBody(GetParam().html), GetParam().expectedBody);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HostileInput,
    testing::Values(
        HostileCase{"script", "a<script>alert(1)</script><SCRIPT src=x></SCRIPT>b", "ab"},
        HostileCase{"frames", "<iframe src=x>t</iframe><frame src=y><frameset></frameset>c", "c"},
        HostileCase{"plugins",
                    "<object data=x><param name=a></object><embed src=y><applet code=z>t</applet>"
                    "<portal src=p></portal>d",
                    "d"},
        HostileCase{"baseAndMeta",
                    "e<base href=http://evil/><meta http-equiv=refresh content='0;url=x'>"
                    "<meta charset=latin1><meta name=keep content=k>",
                    "e<meta name=\"keep\" content=\"k\">"},
        HostileCase{"eventHandlers", "<img src=x onerror=a() ONLOAD=b OnClick=c style=\"color:red\">",
                    "<img src=\"x\" style=\"color:red\">"},
        HostileCase{"srcdoc", "<div srcdoc=\"&lt;script&gt;\">f</div>", "<div>f</div>"},
        HostileCase{"javascriptAnyCase", "<a href=\"JavaScript:alert(1)\" title=t>g</a>",
                    "<a title=\"t\">g</a>"},
        HostileCase{"javascriptWithTabAndSpaces",
                    "<a href=\"java\tscript:x\">1</a><a href=\" java script:x\">2</a>", "<a>1</a><a>2</a>"},
        HostileCase{"javascriptAfterControls", "<a href=\"\n\x0C\r javascript:x\">h</a>", "<a>h</a>"},
        HostileCase{"vbscriptInAnyAttribute", "<div style=\"VBScript:x\" data-x=\"vbscript:y\">i</div>",
                    "<div>i</div>"},
        HostileCase{
            "dataInLinksAndForms",
            "<a href=\"data:text/html,x\">j</a><form action=\"DATA:x\"><button formaction=\" data:y\">k"
            "</button></form><svg><a xlink:href=\"data:z\">l</a></svg>",
            "<a>j</a><button>k</button><svg><a>l</a></svg>"},
        HostileCase{"dataImageStays", "<img src=\"data:image/png;base64,AAAA\">",
                    "<img src=\"data:image/png;base64,AAAA\">"},
        HostileCase{"formUnwrapped", "<form action=/x method=post><input name=q><b>m</b></form>n",
                    "<input name=\"q\"><b>m</b>n"},
        // Parsed with scripting off these hold markup; a browser with scripting on reads it as
        // raw text and would end the element early, running what follows. The text of xmp, which
        // every browser shows, is read as escaped text in a pre element.
        HostileCase{"scriptingDependentElements",
                    "x<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">o</p></noscript>"
                    "<noembed>p</noembed><noframes>q</noframes><xmp>r</xmp><template><b>s</b></template>t",
                    "x<pre>\nr</pre>t"},
        HostileCase{"markupInsideAttribute", "<p title=\"</p><script>x</script>\">u</p>",
                    "<p title=\"&lt;/p&gt;&lt;script&gt;x&lt;/script&gt;\">u</p>"},
        // Trees broken markup builds that read back with other namespaces, turning raw
        // style text into live markup.
        HostileCase{"fosterParentedForeignElement",
                    "<math><mi><table><mglyph><style><img src=x onerror=alert(1)>",
                    "<math><mi><table></table></mi></math>"},
        HostileCase{
            "quirksModeOnlyNesting",
            "<math><mi><p><table></table><mglyph><style><img src=x onerror=alert(1)></style></mglyph>",
            "<math><mi><p></p><table></table><mglyph><style></style></mglyph><img "
            "src=\"x\"><p></p></mi></math>"},
        HostileCase{
            "foreignContentInIntegrationPointsStays",
            "<svg><foreignObject><p>y</p></foreignObject><desc><b>z</b></desc></svg><math><mi><b>m</b></mi>"
            "<annotation-xml encoding=\"text/html\"><i>a</i></annotation-xml></math>",
            "<svg><foreignObject><p>y</p></foreignObject><desc><b>z</b></desc></svg><math><mi><b>m</b></mi>"
            "<annotation-xml encoding=\"text/html\"><i>a</i></annotation-xml></math>"},
        // A link the rules put inside another link, which no reading of the page builds again, joins
        // the link around it; one inside a cell of a table inside a link reads back as it is.
        HostileCase{"linkInsideALinkInFrontOfATable",
                    "<a href=x>a<div><table><t><a href=y>b</a>c</t></table>d</div></a><a><table><a><a>",
                    "<a href=\"x\">a<div><t>bc</t><table></table>d</div></a><a><table></table></a>"},
        HostileCase{"linkInsideALinkInACell", "<a href=1>a<table><td><a href=2>b</a></table>",
                    "<a href=\"1\">a<table><tbody><tr><td><a href=\"2\">b</a></td></tr></tbody></table></a>"},
        // SVG and MathML have no elements of these names, which a parser looking for its insertion
        // mode by name takes for the HTML ones, reading the rest of the page anew each time.
        HostileCase{"foreignElementsNamedAsDocumentParts",
                    "<math><html><mn><u><table></table>x</u></mn></html></math><svg><tbody><colgroup>y",
                    "<math><mn><u><table></table>x</u></mn></math><svg>y</svg>"},
        // The parser misreads end tags of such names, so each reading nests the page anew.
        HostileCase{"unusualTagNameIsUnwrapped", "<e><r><math><d\v>x</d\v></math><table></table>",
                    "<e><r><math>x</math><table></table></r></e>"},
        HostileCase{"remoteImageStays", "<img src=\"https://example.com/a.png\">",
                    "<img src=\"https://example.com/a.png\">"},
        // Animations change attributes once the page shows, past every check of their values:
        // a link's target to javascript: or about:blank, say. An HTML element of the same name
        // is only an unknown one.
        HostileCase{"svgAnimations",
                    "<svg><a><set attributeName=\"href\" to=\"javascript:alert(1)\"/><animate "
                    "attributeName=\"xlink:href\" values=\"about:blank\"/><animateMotion/><ANIMATETRANSFORM/>"
                    "<animateColor/><discard/><rect width=\"1\"/></a></svg><set>v</set><animate>w</animate>",
                    "<svg><a><rect width=\"1\"></rect></a></svg><set>v</set><animate>w</animate>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Comments show nothing, and a page of very many of them takes the engine minutes to lay out.
TEST(MessageHTMLRenderer, DropsComments) {
    std::string html;
    for (int comment = 0; comment < 1000; ++comment)
        html += "<!---->";
    const std::string page = H::sanitizedDocument(
        html + "<html><body><p><!--inside-->x</p></body></html><!--after-->", "", {}, {});
    EXPECT_EQ(page.find("<!---->"), std::string::npos) << page.substr(0, 200);
    EXPECT_EQ(page.find("after"), std::string::npos);
    EXPECT_NE(page.find("<p>x</p>"), std::string::npos) << page;
}

TEST(MessageHTMLRenderer, ContentIdSourcesPointAtExtractedImages) {
    const std::map<std::string, std::string> images{{"part1", "attachments/t 1/logo.png"}};
    EXPECT_EQ(sanitizedBody(
                  "<img src=\" CID:Part1\"><img src=\"cid:other\"><img src=\"https://x/cid:part1\">", images),
              "<img src=\"../attachments/t%201/logo.png\"><img src=\"cid:other\"><img "
              "src=\"https://x/cid:part1\">");
    EXPECT_EQ(
        sanitizedBody("<table><tr><td background=\"cid:%3Cpart1%3E\">x</td></tr></table>", images),
        "<table><tbody><tr><td background=\"../attachments/t%201/logo.png\">x</td></tr></tbody></table>");
}

TEST(MessageHTMLRenderer, HeadBlockCarriesCharsetTitleAndMetaTags) {
    const std::vector<MetadataEntry> entries{
        MetadataEntry::field("from", "Ann \"A\" O'Neil <a@x>"),
        MetadataEntry::list("references", {"<r1>", "<r2>"}), MetadataEntry::list("attachments", {}),
        MetadataEntry::field("summary", ""), MetadataEntry::flag("draft")};
    EXPECT_EQ(H::sanitizedDocument("<p>x</p>", "Plans\n& <more>", entries, {}),
              "<!DOCTYPE html>\n<html><head>\n"
              "<meta charset=\"utf-8\">\n"
              "<title>Plans &amp; &lt;more&gt;</title>\n"
              "<meta name=\"from\" content=\"Ann &quot;A&quot; O'Neil &lt;a@x&gt;\">\n"
              "<meta name=\"references\" content=\"&lt;r1&gt;\">\n"
              "<meta name=\"references\" content=\"&lt;r2&gt;\">\n"
              "<meta name=\"summary\" content=\"\">\n"
              "<meta name=\"draft\" content=\"true\">\n"
              "</head><body><p>x</p></body></html>\n");
}

TEST(MessageHTMLRenderer, KeepsTheMessagesOwnTitleAndDoctype) {
    EXPECT_EQ(H::sanitizedDocument("<!DOCTYPE html><html><head><title>Own</title><meta charset=x></head>"
                                   "<body>b</body></html>\n",
                                   "Subject", {}, {}),
              "<!DOCTYPE html><html><head>\n<meta charset=\"utf-8\">\n<title>Own</title></head>"
              "<body>b\n</body></html>\n");
}

TEST(MessageHTMLRenderer, RendersHtmlPlainOrEmptyBodies) {
    const auto renderPage = [](const GmailFullMessage& mail) {
        return H::render(mail, record(), std::nullopt, AttachmentsRenderMode::metadataOnly(), {}, false,
                         false);
    };
    const auto html =
        message({{"Subject", "Hi"}}, {textPart("text/plain", "p"), textPart("text/html", "<b>h</b>")});
    EXPECT_EQ(bodyOf(renderPage(html)), "<b>h</b>");
    EXPECT_NE(renderPage(html).find("<title>Hi</title>"), std::string::npos);

    const auto plain = message({}, {textPart("text/plain", "a < b & \"c\"\nline")});
    EXPECT_EQ(bodyOf(renderPage(plain)),
              "<pre style=\"white-space: pre-wrap\">\na &lt; b &amp; \"c\"\nline</pre>");

    for (const auto& empty : {message({}, {textPart("text/plain", "")}), GmailFullMessage{}}) {
        const std::string page = renderPage(empty);
        EXPECT_EQ(bodyOf(page), "");
        EXPECT_NE(page.find("<meta name=\"message_id\" content=\"18c0ffee\">"), std::string::npos);
        EXPECT_TRUE(
            page.starts_with("<!DOCTYPE html>\n<html><head>\n<meta charset=\"utf-8\">\n<title></title>\n"));
        EXPECT_TRUE(page.ends_with("</html>\n"));
    }
}

} // namespace
} // namespace corvane
