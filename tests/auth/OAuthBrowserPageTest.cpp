#include "core/auth/OAuthBrowserPage.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using OAuthBrowserPage::Outcome;

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

TEST(OAuthBrowserPageTest, StructureOfASuccessPage) {
    const auto page =
        OAuthBrowserPage::html(Outcome::success, "Connected", "ada@example.com", "You can close this tab.");
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"));
    EXPECT_NE(
        page.find("<title>Connected \u00b7 Corvane</title>\n<link rel=\"icon\" href=\"data:image/svg+xml,"),
        std::string::npos);
    EXPECT_NE(
        page.find("<main class=\"success\">\n<div class=\"icon\"><svg viewBox=\"0 0 824 824\" role=\"img\" "
                  "aria-label=\"Corvane\">"),
        std::string::npos);
    EXPECT_NE(page.find("<path d=\"M5 12.5l4.5 4.5L19 7.5\"/></svg></div></div>\n<div class=\"text\">\n"
                        "<h1>Connected</h1>\n<p class=\"detail\">ada@example.com</p>\n"
                        "<p class=\"note\">You can close this tab.</p>\n</div>\n</main>\n</body>\n</html>"),
              std::string::npos);
    EXPECT_TRUE(page.ends_with("</html>"));
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // Nothing is fetched: the only address is the SVG namespace inside the encoded favicon.
    EXPECT_EQ(page.find("https://"), std::string::npos);
    EXPECT_EQ(page.find(" src="), std::string::npos);
    EXPECT_EQ(page, OAuthBrowserPage::html(Outcome::success, "Connected", "ada@example.com",
                                           "You can close this tab."));
}

TEST(OAuthBrowserPageTest, FaviconIsAPercentEncodedSvgDocument) {
    const auto page = OAuthBrowserPage::html(Outcome::stopped, "t", std::nullopt, "n");
    const auto start = page.find("data:image/svg+xml,") + std::string("data:image/svg+xml,").size();
    const auto favicon = page.substr(start, page.find('"', start) - start);
    EXPECT_TRUE(favicon.starts_with(
        "%3Csvg%20xmlns=%22http://www.w3.org/2000/svg%22%20viewBox=%220%200%20824%20824%22%3E"))
        << favicon.substr(0, 120);
    EXPECT_EQ(favicon.find_first_of("<>\"# "), std::string::npos);
}

TEST(OAuthBrowserPageTest, TextsAreEscapedOnce) {
    const auto page = OAuthBrowserPage::html(Outcome::failure, "A<b>&\"c'", "x &amp; y", "<note>");
    EXPECT_NE(page.find("<title>A&lt;b&gt;&amp;&quot;c' \u00b7 Corvane</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>A&lt;b&gt;&amp;&quot;c'</h1>"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"detail\">x &amp;amp; y</p>"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"note\">&lt;note&gt;</p>"), std::string::npos);
}

TEST(OAuthBrowserPageTest, OutcomeChoosesClassBadgeAndDetail) {
    struct Case {
        Outcome outcome;
        std::string className;
        std::string badge;
    };
    for (const auto& [outcome, className, badge] :
         std::vector<Case>{{Outcome::success, "success", "<path d=\"M5 12.5l4.5 4.5L19 7.5\"/>"},
                           {Outcome::failure, "failure", "<path d=\"M12 6v7.5\"/><path d=\"M12 18h.01\"/>"},
                           {Outcome::stopped, "stopped", "<path d=\"M7 12h10\"/>"}}) {
        const auto page = OAuthBrowserPage::html(outcome, "T", std::nullopt, "N");
        EXPECT_NE(page.find("<main class=\"" + className + "\">"), std::string::npos);
        EXPECT_NE(page.find("stroke-linejoin=\"round\">" + badge + "</svg>"), std::string::npos) << className;
        EXPECT_NE(page.find("<h1>T</h1>\n\n<p class=\"note\">N</p>"), std::string::npos);
        EXPECT_EQ(count(page, "class=\"detail\""), 0u);
    }
    // The failure page sets its detail as plain text, the others as a pill.
    const auto failure = OAuthBrowserPage::html(Outcome::failure, "T", "D", "N");
    EXPECT_NE(failure.find(".failure .detail {\n  display: block;"), std::string::npos);
    EXPECT_EQ(OAuthBrowserPage::stoppedPage(),
              OAuthBrowserPage::html(Outcome::stopped, "Sign-in stopped", std::nullopt,
                                     "Start again from Corvane."));
}

} // namespace
} // namespace corvane
