// The frame of every page: the content policy, base URLs and file paths inside a folder.
#include "app/ui/conversation/page/MessagePage.h"

#include "app/ui/conversation/page/MarkdownPage.h"
#include "app/ui/conversation/page/MessageFilePaths.h"
#include "core/render/html/HtmlDocument.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

const std::string policy(contentPolicyMeta);

// Whatever precedes it (comments that name a head, stray tags, a second head, text), the policy
// is the first element of the head the parser builds from the page.
TEST(InsertContentPolicy, IsTheFirstElementOfTheParsedHead) {
    const std::vector<std::string> pages{
        "<html><head><title>x</title></head></html>",
        "<!-- <head> --><html><head><title>x</title></head><body>y</body></html>",
        "<html><!-- <head> --><head><meta name=\"to\" content=\"a\"></head></html>",
        "<!DOCTYPE html><!--<head>--><html><!--<HEAD lang=x>--><head></head><p>x",
        "<HEAD lang=\"en\">x<head>",
        "<header>no head</header>",
        "<img src=\"https://remote/early.png\"><head><title>late</title></head>",
        "<!DOCTYPE html><p>x",
        "<title><head></title>",
        "<textarea><head></textarea>",
        "<svg><head></head></svg>",
        "",
    };
    for (const std::string& page : pages) {
        const std::string finished = insertContentPolicy(page);
        const html::Document document = html::Document::parse(finished);
        ASSERT_NE(document.head(), nullptr) << page;
        const std::vector<html::Node*> children = document.head()->elementChildren();
        ASSERT_FALSE(children.empty()) << page;
        EXPECT_TRUE(children.front()->is("meta")) << page;
        EXPECT_EQ(children.front()->attributeOrEmpty("http-equiv"), "Content-Security-Policy") << page;
        EXPECT_EQ(document.select("meta[http-equiv]").size(), 1u) << page;
    }
    // Comments go: a page of very many takes the engine minutes.
    const std::string commented =
        insertContentPolicy("<!--a--><!--b--><html><body><p><!--c-->x</p></body></html><!--d-->");
    EXPECT_EQ(commented.find("<!--"), std::string::npos) << commented;
    EXPECT_NE(commented.find("<p>x</p>"), std::string::npos) << commented;
    // The document type survives, and so does the page's own content.
    EXPECT_TRUE(insertContentPolicy("<!DOCTYPE html><p>x").starts_with("<!DOCTYPE html>"));
    EXPECT_NE(insertContentPolicy("<p>kept</p>").find("<p>kept</p>"), std::string::npos);
}

TEST(MessagePageBaseURL, AppendsEncodedNonEmptyPieces) {
    const std::string root = messagePageRoot();
    EXPECT_EQ(root, "corvane-page://message.corvane.invalid/");
    EXPECT_EQ(messagePageBaseURL("messages//2024/a b.md"), root + "messages/2024/a%20b.md");
    EXPECT_EQ(messagePageBaseURL("messages/q?#x.md"), root + "messages/q%3F%23x.md");
    EXPECT_EQ(messagePageBaseURL(""), root);
}

TEST(MessageFileURL, StaysInsideTheFolder) {
    const std::filesystem::path folder = "/out/Invoices";
    struct Case {
        std::string relative;
        std::optional<std::filesystem::path> expected;
    };
    const std::vector<Case> cases{
        {"messages/a.md", folder / "messages/a.md"},
        {"messages/../attachments/t/x.pdf", folder / "attachments/t/x.pdf"},
        {"../Invoices/messages/a.md", folder / "messages/a.md"},
        {"../Invoices2/a.md", std::nullopt},
        {"../etc/passwd", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"messages/..", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageFileURL(c.relative, folder), c.expected) << c.relative;
    }
    EXPECT_EQ(messageFileURL("a.md", "/out/Invoices/"),
              std::optional<std::filesystem::path>(folder / "a.md"));
    EXPECT_FALSE(isLexicallyInside("/out/Invoices-old/a.png", folder));
}

TEST(RenderMarkdown, RendersExtensionsAndTurnsHeadElementsIntoText) {
    const std::string html =
        renderMarkdown("| a |\n|---|\n| b |\n\n~~gone~~ https://example.com\n\n- [x] done\n\n"
                       "<script>x()</script><meta http-equiv=\"refresh\" content=\"0;url=https://e\">"
                       "<LINK rel=preconnect href=\"https://e\"><base href=\"https://e/\"></base>");
    EXPECT_NE(html.find("<table>"), std::string::npos);
    EXPECT_NE(html.find("<del>gone</del>"), std::string::npos);
    EXPECT_NE(html.find("<a href=\"https://example.com\">"), std::string::npos);
    EXPECT_NE(html.find("checked=\"\""), std::string::npos);
    EXPECT_NE(html.find("&lt;script>"), std::string::npos);
    EXPECT_EQ(html.find("<meta"), std::string::npos);
    EXPECT_EQ(html.find("<LINK"), std::string::npos);
    EXPECT_EQ(html.find("<base"), std::string::npos);
    EXPECT_EQ(html.find("</base"), std::string::npos);
}

// Raw HTML in a Markdown body loses its `about:` targets as a message's own HTML does; a body
// without any is left as cmark-gfm wrote it.
TEST(RenderMarkdown, DropsLinksAndTargetsThatLeadToAboutPages) {
    struct Case {
        std::string body;
        std::string gone;
        std::string kept;
    };
    const std::vector<Case> cases{
        {"<a id=\"x\" href=\"about:blank\">x</a>", "about:", "<a id=\"x\">x</a>"},
        {"<a href=\" ABOUT:srcdoc\">x</a>", "srcdoc", "<a>x</a>"},
        {"<a href=\"ab&#x6f;ut:blank\">x</a>", "blank", "<a>x</a>"},
        {"<form action=\"about:blank\"><button formaction=\"about:blank\">Go</button></form>",
         "about:", "<button>Go</button>"},
        {"<img src=\"about:blank\" alt=\"i\">", "about:", "alt=\"i\""},
        {"<svg><a xlink:href=\"about:blank\"><text>t</text></a></svg>", "about:", "<text>t</text>"},
        {"[about](about:blank) and [web](https://example.com)",
         "about:", "<a href=\"https://example.com\">web</a>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string html = renderMarkdown(c.body);
        EXPECT_EQ(html.find(c.gone), std::string::npos) << html;
        EXPECT_NE(html.find(c.kept), std::string::npos) << html;
    }
    const std::string clean = "<p>About: <a href=\"https://example.com/about:x\">it</a> <br /></p>";
    EXPECT_EQ(renderMarkdown(clean), "<p>About: <a href=\"https://example.com/about:x\">it</a> <br /></p>\n");
}

TEST(MarkdownPage, CarriesThePolicyAndStylesheetAroundTheBody) {
    const std::string page = markdownPage("<p>x</p>");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">" + policy +
                                 "\n<meta name=\"color-scheme\" content=\"light dark\">\n<style>\n"));
    EXPECT_TRUE(page.ends_with("</style></head>\n<body>\n<p>x</p>\n</body></html>"));
}

} // namespace
} // namespace corvane
