// The message column of a conversation window and the texts of its message views.
#include "app/ui/conversation/page/MessageViewText.h"
#include "app/ui/conversation/page/ThreadSegments.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Gives messages m1 to m<count> with nothing but their ids set; a count of 0 gives an empty list.
std::vector<MessageRecord> messages(int count) {
    std::vector<MessageRecord> list;
    for (int index = 1; index <= count; ++index) {
        MessageRecord message;
        message.messageId = "m" + std::to_string(index);
        list.push_back(message);
    }
    return list;
}

// "m1 [2] m9 *m10": ids, a button with its count, and open messages starred.
std::string drawn(const std::vector<ThreadColumnEntry>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        if (!text.empty()) {
            text += ' ';
        }
        text += entry.kind == ThreadColumnEntry::Kind::moreMessages
                    ? "[" + std::to_string(entry.hiddenCount) + "]"
                    : (entry.isExpanded ? "*" : "") + entry.message.messageId;
    }
    return text;
}

// Expanded messages split the thread into runs of closed ones. A run of three is shown whole; in a
// run of four or more the first and last stay, and a button counts those between. Ten messages
// with m10 open leave a run of nine, so the button says 7.
TEST(ThreadColumn, FoldsLongRunsAroundAButtonUntilRevealed) {
    struct Case {
        int count;
        std::set<std::string> expanded;
        std::set<std::string> revealed;
        std::string column;
    };
    // A revealed run is named by its first message. "m1" therefore unfolds the run m1 to m9, but
    // does nothing once m1 itself is open, because the run then starts at m2. An expanded id that
    // no message has, such as "gone", is ignored.
    const std::vector<Case> cases{
        {1, {"m1"}, {}, "*m1"},
        {2, {"m2"}, {}, "m1 *m2"},
        {4, {"m4"}, {}, "m1 m2 m3 *m4"},
        {5, {"m5"}, {}, "m1 [2] m4 *m5"},
        {10, {"m10"}, {}, "m1 [7] m9 *m10"},
        {10, {"m10"}, {"m1"}, "m1 m2 m3 m4 m5 m6 m7 m8 m9 *m10"},
        {10, {"m1", "m10"}, {"m1"}, "*m1 m2 [6] m9 *m10"},
        {6, {"m2", "m6", "gone"}, {}, "m1 *m2 m3 m4 m5 *m6"},
        {0, {}, {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drawn(threadColumn(threadSegments(messages(c.count), c.expanded), c.revealed)), c.column)
            << c.column;
    }
    // One open message in the middle gives three segments. A run takes its identity from its first
    // message behind "run-", so it cannot be mixed up with an open message of the same id.
    const auto segments = threadSegments(messages(3), {"m2"});
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].identity(), "run-m1");
    EXPECT_EQ(segments[1].identity(), "m2");
}

// The number of people is left out when it is 1 or 0, and a count of 0 messages takes the plural.
TEST(ThreadColumn, WritesTheSubtitle) {
    EXPECT_EQ(threadSubtitle(1, 1, "Invoices"), "1 message \u00B7 Invoices");
    EXPECT_EQ(threadSubtitle(4, 3, "Invoices"), "4 messages \u00B7 3 people \u00B7 Invoices");
    EXPECT_EQ(threadSubtitle(0, 0, "Invoices"), "0 messages \u00B7 Invoices");
}

TEST(MessageViewText, ShortensRecipientsToNames) {
    // A name loses its quotes and its address; an entry without a name is shown as it stands,
    // angle brackets included.
    EXPECT_EQ(recipientsText({"\"Ann Lee\" <ann@x>", "bob@x"}, {"<c@x>"}),
              "To Ann Lee, bob@x \u00B7 Cc <c@x>");
    // Two recipients in one string count as one entry, and the first name stands for it.
    EXPECT_EQ(recipientsText({"Ann <a@x>, Bob <b@x>"}, {}), "To Ann");
    EXPECT_EQ(recipientsText({}, {}), "");
    // The help text keeps the full entries that recipientsText shortens, with To and Cc on lines
    // of their own.
    EXPECT_EQ(recipientsHelp({"Ann <a@x>"}, {"c@x"}), "To: Ann <a@x>\nCc: c@x");
}

TEST(MessageViewText, PreviewsTextBeforeTheQuotedHistory) {
    MessageFileDocument markdown{
        "m.md",
        "---\nsubject: x\n---\n# Hi *there*\n\nSee [the site](https://e.com) and ![logo](a.png) `code`|~\n"
        "<!-- note -->after\n<!-- quoted-history -->\nold reply",
        false,
        {},
        "",
        {},
        "",
        {},
        {},
        {},
        {}};
    // The link and the image leave their texts, the runs of marks and line breaks shrink to single
    // spaces, and neither the front matter nor the old reply shows.
    EXPECT_EQ(previewText(markdown), "Hi there See the site and logo code after");
    MessageFileDocument html{
        "m.html",
        "<head><title>T</title><style>p{}</style></head><BODY><style>x</style><script>y()</script>"
        "<p>Tom&nbsp;&amp;&nbsp;Jerry &lt;3</p><!-- c --><p>end</p>",
        true,
        {},
        "",
        {},
        "",
        {},
        {},
        {},
        {}};
    // The title is gone because all before the body tag is dropped. Of the entities, &nbsp; and
    // &amp; are decoded, while &lt; stays as written.
    EXPECT_EQ(previewText(html), "Tom & Jerry &lt;3 end");
    std::string many;
    for (int index = 0; index < 70; ++index) {
        many += "w" + std::to_string(index) + " ";
    }
    MessageFileDocument longText{"m.md", many, false, {}, "", {}, "", {}, {}, {}, {}};
    // The words are w0 to w69, and the preview stops after 60 of them, so w59 is the last.
    EXPECT_TRUE(previewText(longText).ends_with("w59"));
}

TEST(MessageViewText, ReadsAttachmentEntries) {
    // Just the closing part with type and size is cut off; the "(1)" belongs to the file name and
    // stays.
    EXPECT_EQ(attachmentPath("../attachments/t/a (1).pdf (application/pdf, 12 bytes)"),
              "../attachments/t/a (1).pdf");
    // The key is the type in lower case and the size, without the name, so that it can be compared
    // with a key made from the fetched message. An entry that lacks these two parts is its own
    // key, as the next two cases show.
    EXPECT_EQ(attachmentKey("../attachments/t/a.PNG (Image/PNG, 2048 bytes)"), "image/png|2048");
    EXPECT_EQ(attachmentKey("plain-name.pdf"), "plain-name.pdf");
    EXPECT_EQ(attachmentKey("odd (one piece)"), "odd (one piece)");
    EXPECT_EQ(attachmentName("../attachments/t/invoice%20Q4.pdf"), "invoice Q4.pdf");
    // An escape with invalid digits is left as written.
    EXPECT_EQ(attachmentName("bad%zz.pdf"), "bad%zz.pdf");
    // The saved path loses its leading "../" and has its escapes decoded. The entry below has no
    // such path, so it gives no value.
    EXPECT_EQ(savedAttachmentPath("../attachments/t/a%20b.pdf (application/pdf, 1 bytes)"),
              "attachments/t/a b.pdf");
    EXPECT_EQ(savedAttachmentPath("a.pdf (application/pdf, 1 bytes)"), std::nullopt);
}

TEST(MessageViewText, HidesOnlyInlineImages) {
    const std::vector<std::string> entries{"../attachments/t/logo.png (image/png, 2048 bytes)",
                                           "../attachments/t/photo.png (image/png, 999 bytes)",
                                           "../attachments/t/report.pdf (application/pdf, 5 bytes)"};
    // With the fetched message: by type and size.
    EXPECT_EQ(shownAttachments(entries, std::set<std::string>{"image/png|2048"}, {}),
              (std::vector<std::string>{entries[1], entries[2]}));
    // Without it: by the images the file shows, never by the names its head lists.
    const std::string html =
        "<head><meta name=\"attachments\" content=\"../attachments/t/photo.png (image/png, 999 bytes)\">"
        "</head><body><img src=\"../attachments/t/logo.png\"></body>";
    // An absent set of keys, unlike an empty one, means that the message was not fetched, and the
    // image sources decide. photo.png is named just in the meta tag, which is no image source, so
    // it stays in the list.
    EXPECT_EQ(shownAttachments(entries, std::nullopt, imageSources(html)),
              (std::vector<std::string>{entries[1], entries[2]}));
    EXPECT_EQ(shownAttachments(entries, std::nullopt, imageSources("![x](../attachments/t/photo.png)")),
              (std::vector<std::string>{entries[0], entries[2]}));
}

// FNV-1a over code points, where each step XORs one code point into the hash and multiplies by the
// 32-bit prime. The letter é goes in as the single value 0xE9 and not as its two UTF-8 bytes, and
// an empty text gives the start value back.
TEST(AccountHue, HashesUnicodeScalars) {
    EXPECT_EQ(fnv1aHash(fnv1aOffsetBasis, "abc"), 440920331u);
    EXPECT_EQ(fnv1aHash(fnv1aOffsetBasis, "\u00E9"), 0x6C0B6C44u);
    EXPECT_EQ(fnv1aHash(fnv1aOffsetBasis, ""), 2166136261u);
    // The hue is the hash modulo 360 as a part of the full circle: 440920331 leaves 251.
    EXPECT_DOUBLE_EQ(accountHue("abc"), 251.0 / 360.0);
}

} // namespace
} // namespace corvane
