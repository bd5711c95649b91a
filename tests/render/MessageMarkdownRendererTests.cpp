/*
 * Compares the Markdown made from a mail with exact expected strings: YAML front matter between
 * two --- lines, then the body. The mail supplies headers, parts and attachments, while the
 * message id, thread id and date come from a separate record. Some tests go through the whole
 * render call; others call functions of the same namespace for quoting, for mapping a Content-ID
 * to an extracted file and for converting the body. The AttachmentsRenderMode passed in decides
 * whether extracted file paths are available to these calls.
 */
#include "core/render/MessageMarkdownRenderer.h"
#include "TestMessages.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace M = MessageMarkdownRenderer;
using testing_messages::attachmentPart;
using testing_messages::message;
using testing_messages::record;
using testing_messages::textPart;

// Fixes the summary to none, the filter to its default and the two flags before formatted to
// false, so a test can vary the mail alone.
std::string renderMetadataOnly(const GmailFullMessage& mail, bool formatted = true) {
    return M::render(mail, record(), std::nullopt, M::AttachmentsRenderMode::metadataOnly(), {}, false, false,
                     formatted);
}

// Absent values keep their key with nothing after the colon, and empty lists become [], so the set
// of keys stays stable. The draft and scheduled lines are the exception: they are left out
// altogether when their flags are false. The empty body still leaves a blank line and a final
// newline after the closing ---.
TEST(MessageMarkdownRenderer, MessageWithoutPayloadHasEmptyEntriesAndBody) {
    GmailFullMessage mail;
    // This id must not show up in the output: message_id is expected to be 18c0ffee, from the
    // record.
    mail.id = "m1";
    MessageRecord metadata = record();
    metadata.internalDate.reset();
    EXPECT_EQ(M::render(mail, metadata, std::nullopt, M::AttachmentsRenderMode::metadataOnly(), {}, false,
                        false, true),
              "---\n"
              "date:\n"
              "from:\n"
              "to:\n"
              "cc:\n"
              "subject:\n"
              "message_id: 18c0ffee\n"
              "thread_id: 18c0ff00\n"
              "in_reply_to:\n"
              "references: []\n"
              "attachments: []\n"
              "summary:\n"
              "---\n\n\n");
}

// Header names match in any case ("from" fills from:). In the folded subject the CR and the LF
// each turn into a space and the space that follows stays, which gives the three spaces in "Plans
// for Q2". References are split at runs of white space. Only one extracted path is given for two
// attachments, so the second falls back to its file name, also behind "../".
TEST(MessageMarkdownRenderer, WritesEveryEntryInOrder) {
    const auto mail =
        message({{"from", "Ann Lee <ann@example.com>"},
                 {"To", "bob@example.com"},
                 {"Subject", "Plans\r\n for Q2"},
                 {"In-Reply-To", "<a@x>"},
                 {"References", "<a@x>\r\n\t<b@x>  <c@x>"}},
                {textPart("text/plain", "Hello"), attachmentPart("report.pdf", "application/pdf", 512),
                 attachmentPart("blob", "", 0)});
    // Index 2 is the "blob" attachment, after the text and the PDF. Without a type and a body it
    // must be listed with the defaults application/octet-stream and 0 bytes.
    auto parts = *mail.payload->parts;
    parts[2].mimeType.reset();
    parts[2].body.reset();
    auto mailWithBareAttachment = mail;
    mailWithBareAttachment.payload->parts = parts;

    EXPECT_EQ(M::render(mailWithBareAttachment, record(), "Short summary",
                        M::AttachmentsRenderMode::extracted({"attachments/t1/report.pdf"}), {}, true, true,
                        true),
              "---\n"
              "date: 2024-03-05\n"
              "from: \"Ann Lee <ann@example.com>\"\n"
              "to: \"bob@example.com\"\n"
              "cc:\n"
              "subject: Plans   for Q2\n"
              "draft: true\n"
              "scheduled: true\n"
              "message_id: 18c0ffee\n"
              "thread_id: 18c0ff00\n"
              "in_reply_to: \"<a@x>\"\n"
              "references:\n"
              "  - \"<a@x>\"\n"
              "  - \"<b@x>\"\n"
              "  - \"<c@x>\"\n"
              "attachments:\n"
              "  - \"../attachments/t1/report.pdf (application/pdf, 512 bytes)\"\n"
              "  - \"../blob (application/octet-stream, 0 bytes)\"\n"
              "summary: Short summary\n"
              "---\n\nHello\n");
}

// Double quotes are the usual choice. A value that needs quoting and holds a double quote or a
// backslash gets single quotes instead, where a backslash needs no escape and an inner single
// quote is doubled: He said "it's" becomes 'He said "it''s"'. Words and numbers that YAML would
// type as booleans, null, numbers or dates are quoted, but only when they are the whole value, so
// "No" is quoted and "Nothing" is not.
TEST(MessageMarkdownRenderer, QuotesValuesThatYAMLWouldReadOtherwise) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain words", "plain words"},
        {"Re: hello", "\"Re: hello\""},
        {"It's done", "\"It's done\""},
        {"He said \"it's\"", "'He said \"it''s\"'"},
        {"back\\slash", "back\\slash"}, // a plain scalar keeps a backslash as it is
        {"C:\\temp", "'C:\\temp'"},
        {"- item", "\"- item\""},
        {"?why", "\"?why\""},
        {"", "\"\""},
        {"  padded\t", "padded"},
        {"No", "\"No\""},
        {"TRUE", "\"TRUE\""},
        {"null", "\"null\""},
        {"~", "\"~\""},
        {"42", "\"42\""},
        {"-1.5e3", "\"-1.5e3\""},
        {"0x1F", "\"0x1F\""},
        {".inf", "\".inf\""},
        {"2024-03-05", "\"2024-03-05\""},
        {"Nothing", "Nothing"},
        {"1st place", "1st place"},
        {"50% off", "\"50% off\""},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(M::frontMatterValue(value), expected) << value;
    // The key matters too: the same text stays bare under date, where a YAML date is wanted, and
    // is quoted under subject, where it must remain a string.
    EXPECT_EQ(M::frontMatterEntry(M::MetadataEntry::field("date", "2024-03-05")), "date: 2024-03-05");
    EXPECT_EQ(M::frontMatterEntry(M::MetadataEntry::field("subject", "2024-03-05")),
              "subject: \"2024-03-05\"");
    EXPECT_EQ(M::frontMatterList("references", {}), "references: []");
}

// Keys are Content-IDs without angle brackets and in lower case, so <Logo@X> and <logo@x> collide.
// Paths pair with the attachments by position.
TEST(MessageMarkdownRenderer, ImageMapTakesContentIdsOfSelectedExtractedParts) {
    const auto mail = message({}, {attachmentPart("a.png", "image/png", 1, {{"content-id", "<Logo@X>"}}),
                                   attachmentPart("b.png", "image/png", 1, {{"Content-ID", "<second>"}}),
                                   attachmentPart("c.png", "image/png", 1, {{"Content-ID", "<logo@x>"}})});
    EXPECT_TRUE(M::inlineImagePaths(mail, M::AttachmentsRenderMode::metadataOnly(), {}).empty());
    // Only two paths: the third part gets no entry, so the first keeps the shared key.
    EXPECT_EQ(M::inlineImagePaths(mail, M::AttachmentsRenderMode::extracted({"p/a.png", "p/b.png"}), {}),
              (std::map<std::string, std::string>{{"logo@x", "p/a.png"}, {"second", "p/b.png"}}));
    // With a third path the last part gets an entry as well, and it overwrites the first one under
    // the shared key.
    EXPECT_EQ(
        M::inlineImagePaths(mail, M::AttachmentsRenderMode::extracted({"p/a.png", "p/b.png", "p/c.png"}), {}),
        (std::map<std::string, std::string>{{"logo@x", "p/c.png"}, {"second", "p/b.png"}}));
    // No PNG part passes this filter, so the path given is paired with nothing.
    const AttachmentFilter pdfOnly{"pdf", false};
    EXPECT_TRUE(M::inlineImagePaths(mail, M::AttachmentsRenderMode::extracted({"p/a.png"}), pdfOnly).empty());
}

// The id is looked up without regard to case: cid:Part1 finds <part1>. The space in the file path
// becomes %20, and "../" leads out of the folder of the rendered file. An id with no match keeps
// its cid: target as written, but is still turned into an image with its target in angle brackets.
TEST(MessageMarkdownRenderer, PlainBodyImageReferencesBecomeImages) {
    const auto mail =
        message({}, {textPart("text/plain", "See [logo][cid:Part1] and ![x](cid:other%20id) here."),
                     attachmentPart("logo one.png", "image/png", 3, {{"Content-ID", "<part1>"}})});
    EXPECT_EQ(M::body(mail, M::AttachmentsRenderMode::extracted({"attachments/t1/logo one.png"}), {}, true),
              "See ![logo](<../attachments/t1/logo%20one.png>) and ![x](<cid:other%20id>) here.");
    EXPECT_EQ(M::body(mail, M::AttachmentsRenderMode::metadataOnly(), {}, true),
              "See ![logo](<cid:Part1>) and ![x](<cid:other%20id>) here.");
}

// A lone CR and U+2028 also count as line ends. Trailing blanks go, a line of spaces counts as
// blank, and several blank lines shrink to one. The ends of the text are trimmed, which also
// removes the indent before "lead".
TEST(MessageMarkdownRenderer, TidiesPlainBodies) {
    const std::pair<std::string, std::string> cases[] = {
        // CR LF is one line end: a line break stays a line break, a blank line a paragraph.
        {"one\r\ntwo\r\n\r\nthree\r\n", "one\ntwo\n\nthree"},
        {"a  \t\n\n\n\nb\rc\u2028d", "a\n\nb\nc\nd"},
        {"\n\n  lead\n   \n\ntrail  \n\n", "lead\n\ntrail"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(M::body(message({}, {textPart("text/plain", text)}),
                          M::AttachmentsRenderMode::metadataOnly(), {}, true),
                  expected);
}

// The HTML part wins over the plain one when it yields text. Hidden or script content converts to
// nothing, so the plain part is used, and without one the body is empty.
TEST(MessageMarkdownRenderer, HtmlBodyIsConvertedAndBlankConversionFallsBackToPlain) {
    const auto html =
        message({}, {textPart("text/html", "<p>Hello <b>there</b></p>"), textPart("text/plain", "P")});
    EXPECT_EQ(M::body(html, M::AttachmentsRenderMode::metadataOnly(), {}, true), "Hello **there**");

    const auto blank = message({}, {textPart("text/html", "<div style='display:none'>x</div> "),
                                    textPart("text/plain", "Plain fallback")});
    EXPECT_EQ(M::body(blank, M::AttachmentsRenderMode::metadataOnly(), {}, true), "Plain fallback");

    const auto onlyBlankHtml = message({}, {textPart("text/html", "<script>x</script>")});
    EXPECT_TRUE(renderMetadataOnly(onlyBlankHtml).ends_with("---\n\n\n"));
}

TEST(MessageMarkdownRenderer, UndecodableOrMissingPartsGiveAnEmptyBody) {
    // The builder encodes its text properly, so the data is overwritten afterwards to make
    // decoding fail. The failure must end in an empty body, not an exception.
    auto broken = message({}, {textPart("text/plain", "x")});
    (*broken.payload->parts)[0].body->data = "not base64url!!";
    EXPECT_EQ(M::body(broken, M::AttachmentsRenderMode::metadataOnly(), {}, true), "");
    EXPECT_EQ(M::body(message({}, {}), M::AttachmentsRenderMode::metadataOnly(), {}, true), "");
}

// The CR LF pairs are already plain line feeds in the result, and the marker takes its place
// between the reply and the attribution line.
TEST(MessageMarkdownRenderer, MarksQuotedHistoryInTheBody) {
    const auto reply =
        message({}, {textPart("text/plain", "Thanks!\r\n\r\nOn Monday, Ann wrote:\r\n> Hi\r\n> there")});
    EXPECT_EQ(M::body(reply, M::AttachmentsRenderMode::metadataOnly(), {}, true),
              "Thanks!\n\n<!-- quoted-history -->\nOn Monday, Ann wrote:\n> Hi\n> there");
}

} // namespace
} // namespace corvane
