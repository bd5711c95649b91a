#include "core/render/html/HtmlDocument.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <limits>
#include <string>

namespace corvane::html {
namespace {

std::string bodyHtml(const Document& document) {
    return Document::innerHtml(*document.body());
}

TEST(HtmlDocument, SuppliesTheDocumentStructureAndKeepsTheDoctype) {
    const Document bare = Document::parse("<P>Hi");
    EXPECT_EQ(bare.outerHtml(), "<html><head></head><body><p>Hi</p></body></html>");
    EXPECT_FALSE(bare.root().firstChild()->isDoctype());

    const Document typed = Document::parse("<!DOCTYPE html><title>T</title>x");
    ASSERT_TRUE(typed.root().firstChild()->isDoctype());
    EXPECT_EQ(typed.outerHtml(), "<!DOCTYPE html><html><head><title>T</title></head><body>x</body></html>");
}

TEST(HtmlDocument, KeepsNamesAsTheParserGivesThem) {
    const Document document = Document::parse(
        "<O:P>a</O:P><svg viewBox='0 0 1 1'><clipPath id=c></clipPath><foreignObject></foreignObject>"
        "<a xlink:href='#x'>l</a></svg><DIV CLASS=x Data-Y=1></DIV>");
    EXPECT_EQ(
        bodyHtml(document),
        "<o:p>a</o:p><svg viewBox=\"0 0 1 1\"><clipPath id=\"c\"></clipPath><foreignObject></foreignObject>"
        "<a xlink:href=\"#x\">l</a></svg><div class=\"x\" data-y=\"1\"></div>");
    EXPECT_EQ(document.select("svg")[0]->elementNamespace(), Namespace::svg);
}

TEST(HtmlDocument, SerialisesByTheStandardsRules) {
    const Document document =
        Document::readBack("<p title='a\"b&amp;<c>\u00A0'>1 &lt; 2 &amp; 3&gt;\u00A0</p><br><img src=x><hr>"
                           "<style>a > b { }</style><script>if (a < b) "
                           "{}</script><textarea>&lt;x&gt;</textarea><pre>\n\nkept</pre><!-- note -->");
    EXPECT_EQ(
        bodyHtml(document),
        "<p title=\"a&quot;b&amp;&lt;c&gt;&nbsp;\">1 &lt; 2 &amp; 3&gt;&nbsp;</p><br><img src=\"x\"><hr>"
        "<style>a > b { }</style><script>if (a < b) "
        "{}</script><textarea>\n&lt;x&gt;</textarea><pre>\n\nkept</pre><!-- note -->");
}

TEST(HtmlDocument, ReadsAndEditsAttributesInOrder) {
    Document document = Document::parse("<a href=1 title=t rel=r>x</a>");
    Node& link = *document.select("a")[0];
    EXPECT_TRUE(link.hasAttribute("title"));
    EXPECT_EQ(link.attribute("href"), "1");
    EXPECT_EQ(link.attribute("missing"), std::nullopt);
    EXPECT_EQ(link.attributeOrEmpty("missing"), "");
    link.setAttribute("href", "2");
    link.setAttribute("id", "i");
    link.removeAttribute("title");
    EXPECT_EQ(Document::outerHtml(link), "<a href=\"2\" rel=\"r\" id=\"i\">x</a>");
}

TEST(HtmlDocument, SelectsTypesAttributesAndListsInDocumentOrder) {
    const Document document = Document::parse(
        "<meta charset=utf-8><meta name=x><p id=1><b id=2></b></p><i id=3></i><b id=4 class=k></b>");
    auto ids = [&](std::string_view selector) {
        std::string out;
        for (const Node* node : document.select(selector))
            out += node->attributeOrEmpty("id") + node->name() + ";";
        return out;
    };
    EXPECT_EQ(ids("b, i"), "2b;3i;4b;");
    EXPECT_EQ(ids("meta[charset]"), "meta;");
    EXPECT_EQ(ids("[class]"), "4b;");
    EXPECT_EQ(ids("b[id=\"4\"], p"), "1p;4b;");
    EXPECT_EQ(ids("B[ID]"), "2b;4b;");
    EXPECT_EQ(document.select("b", *document.select("p")[0]).size(), 1u);
    EXPECT_EQ(document.select("*").size(), document.allElements().size());
    for (const char* invalid : {"", "p > b", "p.c", "a[", "a[href", "p,"})
        EXPECT_THROW((void)document.select(invalid), std::invalid_argument) << invalid;
}

TEST(HtmlDocument, RemovesUnwrapsAndPrepends) {
    Document document = Document::parse("<head><title>t</title></head><form><input name=a><b>b</b></form>"
                                        "<div><p>gone</p></div>");
    document.unwrap(*document.select("form")[0]);
    document.remove(*document.select("div")[0]);
    document.prependHtml(*document.head(), "\n<meta charset=\"utf-8\">\n<meta name=\"k\" content=\"v\">\n");
    EXPECT_EQ(document.outerHtml(),
              "<html><head>\n<meta charset=\"utf-8\">\n<meta name=\"k\" content=\"v\">\n"
              "<title>t</title></head><body><input name=\"a\"><b>b</b></body></html>");
    EXPECT_TRUE(document.select("p").empty());
}

TEST(HtmlDocument, WalksChildrenAndTheTreeInDocumentOrder) {
    const Document document = Document::readBack("<p>a<b>b</b><!--c-->d</p><i>e</i>");
    const Node& paragraph = *document.select("p")[0];
    ASSERT_EQ(paragraph.children().size(), 4u);
    EXPECT_EQ(paragraph.children()[3]->text(), "d");
    EXPECT_EQ(paragraph.elementChildren().size(), 1u);
    std::string texts;
    const Node& body = *document.body();
    for (const Node* node = body.nextInTree(body); node; node = node->nextInTree(body))
        if (node->isText())
            texts += node->text();
    EXPECT_EQ(texts, "abde");
    EXPECT_EQ(paragraph.nextOutside(body), document.select("i")[0]);
}

// Inputs the fuzzer found whose serialisation read back as a different document.
TEST(HtmlDocument, SerialisationReadsBackAsTheSameDocument) {
    for (const std::string input : {"</><m>", "<a<b>x"}) {
        const std::string once = Document::parse(input).outerHtml();
        EXPECT_EQ(Document::parse(once).outerHtml(), once) << input;
    }
    EXPECT_EQ(bodyHtml(Document::parse("</><m>")), "<m></m>");
}

TEST(HtmlDocument, HandlesBrokenInputWithoutFailing) {
    const std::string inputs[] = {"<p>unterminated <b", "<!-- open comment",
                                  "bad \xFF\xFE utf8",  std::string("nul\0byte<p \0x>", 15),
                                  "</p></div></html>",  ""};
    for (const auto& input : inputs) {
        const Document document = Document::parse(input);
        EXPECT_NE(document.body(), nullptr);
        EXPECT_NE(document.outerHtml().find("<body>"), std::string::npos);
    }
}

// Runs `body` on a thread with a small stack, so recursion over a deep tree overflows it.
void onSmallStack(void (*body)()) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* function) -> void* {
                      reinterpret_cast<void (*)()>(function)();
                      return nullptr;
                  },
                  reinterpret_cast<void*>(body)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(HtmlDocument, HandlesDeepNestingWithoutRecursion) {
    onSmallStack([] {
        constexpr int depth = 100'000;
        std::string html;
        for (int i = 0; i < depth; ++i)
            html += "<span>";
        html += "core";
        // Far deeper than a message's HTML is read: the tree itself is what is tried here.
        Document document = Document::readBack(html);
        EXPECT_EQ(document.select("span").size(), static_cast<std::size_t>(depth));
        const std::string out = document.outerHtml();
        EXPECT_NE(out.find("<span>core</span>"), std::string::npos);
        EXPECT_EQ(out.size(),
                  html.size() + depth * 7 + std::string("<html><head></head><body></body></html>").size());
        Document moved = std::move(document);
        moved.unwrap(*moved.select("span")[0]);
        EXPECT_EQ(moved.select("span").size(), static_cast<std::size_t>(depth - 1));
    });
}

} // namespace
} // namespace corvane::html
