// The frame of every page: the content policy, base URLs and file paths inside a folder.
#include "app/ui/conversation/page/MessagePage.h"

#include "app/ui/conversation/page/MarkdownPage.h"
#include "app/ui/conversation/page/MessageFilePaths.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

const std::string policy(contentPolicyMeta);

TEST(InsertContentPolicy, GoesAfterTheFirstHeadTagOrInFront) {
    struct Case {
        std::string page;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"<html><head><title>x</title></head></html>",
         "<html><head>\n" + policy + "<title>x</title></head></html>"},
        {"<HEAD lang=\"en\">x<head>", "<HEAD lang=\"en\">\n" + policy + "x<head>"},
        {"<header>no head</header>", policy + "\n<header>no head</header>"},
        {"<!DOCTYPE html><p>x", policy + "\n<!DOCTYPE html><p>x"},
        {"", policy + "\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(insertContentPolicy(c.page), c.expected) << c.page;
    }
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

TEST(MarkdownPage, CarriesThePolicyAndStylesheetAroundTheBody) {
    const std::string page = markdownPage("<p>x</p>");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">" + policy +
                                 "\n<meta name=\"color-scheme\" content=\"light dark\">\n<style>\n"));
    EXPECT_TRUE(page.ends_with("</style></head>\n<body>\n<p>x</p>\n</body></html>"));
}

} // namespace
} // namespace corvane
