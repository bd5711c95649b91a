// Broken and oversized mail gives a complete file, never a crash or a cut-off text.

#include "core/render/MessageHTMLRenderer.h"
#include "core/render/MessageMarkdownRenderer.h"
#include "TestMessages.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using MessageMarkdownRenderer::AttachmentsRenderMode;
using testing_messages::message;
using testing_messages::record;
using testing_messages::textPart;

// The Markdown checks share this call with its fixed record and flags, so only the message varies
// between cases.
std::string markdownFile(const GmailFullMessage& mail) {
    return MessageMarkdownRenderer::render(mail, record(), std::nullopt,
                                           AttachmentsRenderMode::metadataOnly(), {}, false, false, true);
}

std::string htmlPage(const GmailFullMessage& mail) {
    return MessageHTMLRenderer::render(mail, record(), std::nullopt, AttachmentsRenderMode::metadataOnly(),
                                       {}, false, false);
}

// Checks the frame of both outputs, not their content: a renderer that stopped midway would lose
// the closing tags or the final newline. The Markdown must open with its front matter and close
// that block before the text.
void expectCompleteFiles(const GmailFullMessage& mail) {
    const std::string markdown = markdownFile(mail);
    EXPECT_TRUE(markdown.starts_with("---\ndate: 2024-03-05\n"));
    EXPECT_NE(markdown.find("\nsummary:\n---\n\n"), std::string::npos);
    EXPECT_TRUE(markdown.ends_with("\n"));
    const std::string page = htmlPage(mail);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n")) << page.substr(0, 200);
    EXPECT_NE(page.find("<html><head>\n<meta charset=\"utf-8\">\n"), std::string::npos)
        << page.substr(0, 200);
    // Only the last 200 characters are printed on failure; the size test keeps the subtraction
    // from wrapping around on a shorter page.
    EXPECT_TRUE(page.ends_with("</body></html>\n")) << page.substr(page.size() > 200 ? page.size() - 200 : 0);
}

TEST(BadInput, BrokenBodiesGiveCompleteFiles) {
    // The explicit length keeps the zero bytes inside the second body; built from a plain literal,
    // it would end at the first one.
    const std::string bodies[] = {
        "caf\xE9 \xFF\xFE broken \xC3",
        std::string("nul\0in the middle<b>\0</b>", 26),
        "<p>unterminated <b title=\"open",
        "<!-- a comment that never ends <p>hidden",
        "<table><tr><td>cell<td><table><tr><td>nested",
        "</div></p></body></html>stray end tags",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        // The body also serves as the subject, so the same broken bytes pass through the handling
        // of headers.
        expectCompleteFiles(message({{"Subject", body}}, {textPart("text/html", body)}));
        expectCompleteFiles(message({{"Subject", body}}, {textPart("text/plain", body)}));
    }
}

TEST(BadInput, EmptyMessageGivesCompleteFiles) {
    expectCompleteFiles(message({}, {}));
    GmailFullMessage bare;
    const std::string page = htmlPage(bare);
    // A message with no field set still gives a page, with an empty body element.
    EXPECT_TRUE(page.ends_with("<body></body></html>\n"));
}

TEST(BadInput, TenMegabyteBodiesRenderWhole) {
    const std::string words(1000, 'w');
    std::string html;
    int last = 0;
    // Each paragraph is a little over 1000 bytes, so the loop writes more than nine thousand, each
    // with its own number in the link.
    for (; html.size() < 10'000'000; ++last)
        html += "<p>Paragraph " + std::to_string(last) + " " + words + " <a href=\"https://e.com/" +
                std::to_string(last) + "\">a link</a></p>\n";
    const auto mail = message({}, {textPart("text/html", html)});
    const std::string page = htmlPage(mail);
    // After the loop, last is one past the final paragraph's number, so last - 1 names the
    // paragraph a cut-off would lose first.
    EXPECT_TRUE(
        page.ends_with("https://e.com/" + std::to_string(last - 1) + "\">a link</a></p>\n</body></html>\n"));
    const std::string markdown = markdownFile(mail);
    EXPECT_TRUE(markdown.starts_with("---\ndate: 2024-03-05\n"));
    EXPECT_TRUE(markdown.ends_with("[a link](https://e.com/" + std::to_string(last - 1) + ")\n"));

    std::string plain;
    while (plain.size() < 10'000'000)
        plain += "A line of plain text that goes on for a while.\r\n";
    const std::string plainMarkdown = markdownFile(message({}, {textPart("text/plain", plain)}));
    EXPECT_TRUE(
        plainMarkdown.ends_with("\n---\n\nA line of plain text that goes on for a while.\n") ||
        plainMarkdown.ends_with("goes on for a while.\nA line of plain text that goes on for a while.\n"));
    // Each 48-byte line loses one byte as CRLF becomes LF, about 2%; the nine-tenths bound leaves
    // room for that while catching a large loss.
    EXPECT_GT(plainMarkdown.size(), plain.size() * 9 / 10);
}

} // namespace
} // namespace corvane
