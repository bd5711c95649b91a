// Reading a message file's entries back: front matter and meta elements.
#include "app/ui/conversation/page/MessageFileProperties.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Properties = std::vector<MessageFileProperty>;

TEST(SplitFrontMatter, SplitsOnlyWhenClosed) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
        std::string body;
    };
    const std::vector<Case> cases{
        {"# Hello\nworld", {}, "# Hello\nworld"},
        {"---\nsubject: Hi\n---\nBody\nmore", {"subject: Hi"}, "Body\nmore"},
        {" --- \t\nsubject: Hi\n\t---\nBody", {"subject: Hi"}, "Body"},
        {"---\nsubject: Hi\n---", {"subject: Hi"}, ""},
        {"---\nsubject: Hi\nnever closed", {}, "---\nsubject: Hi\nnever closed"},
        {"---", {}, "---"},
        {"---\n---\n---\nx", {}, "---\nx"},
        {"---\na\n\nb\n---\n\nbody", {"a", "", "b"}, "\nbody"},
    };
    for (const Case& c : cases) {
        const FrontMatterSplit split = splitFrontMatter(c.text);
        EXPECT_EQ(split.lines, c.lines) << c.text;
        EXPECT_EQ(split.body, c.body) << c.text;
    }
}

TEST(FrontMatterProperties, ReadsKeysListsAndQuotedValues) {
    struct Case {
        std::vector<std::string> lines;
        Properties properties;
    };
    const std::vector<Case> cases{
        {{"subject: Hello there"}, {{"subject", {"Hello there"}}}},
        {{"to:  'Ann O''Neil' "}, {{"to", {"Ann O'Neil"}}}},
        {{R"(subject: "Say \"hi\" \\ \n")"}, {{"subject", {R"(Say "hi" \ n)"}}}},
        {{R"(x: "lone backslash \")"}, {{"x", {"lone backslash "}}}},
        {{"attachments:", "  - a.pdf (application/pdf, 3 bytes)", "  - 'b.png'"},
         {{"attachments", {"a.pdf (application/pdf, 3 bytes)", "b.png"}}}},
        {{"attachments:", "- a.pdf", "- b.pdf"}, {}},
        {{"labels: []", "cc:", "empty: ''"}, {}},
        {{"to: a@x", "to: b@x"}, {{"to", {"a@x"}}, {"to", {"b@x"}}}},
        {{"no colon here", "  - orphan"}, {}},
        {{" key : value : more"}, {{"key", {"value : more"}}}},
        {{"list: first", "  - second"}, {{"list", {"first", "second"}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frontMatterProperties(c.lines), c.properties) << c.lines.front();
    }
}

TEST(UnquoteFrontMatterValue, LeavesOtherValuesAlone) {
    EXPECT_EQ(unquoteFrontMatterValue("'"), "'");
    EXPECT_EQ(unquoteFrontMatterValue("\""), "\"");
    EXPECT_EQ(unquoteFrontMatterValue("'a\""), "'a\"");
    EXPECT_EQ(unquoteFrontMatterValue("''"), "");
    EXPECT_EQ(unquoteFrontMatterValue("plain 'x'"), "plain 'x'");
}

TEST(MetaProperties, ReadsLowerCaseNameContentPairsInTheHead) {
    struct Case {
        std::string html;
        Properties properties;
    };
    const std::vector<Case> cases{
        {R"(<head><meta name="to" content="a@x"><meta name="to" content="b@x"/></head>)",
         {{"to", {"a@x", "b@x"}}}},
        {R"(<meta name='to' content='a'><meta content="a" name="to"><META NAME="to" CONTENT="a">)", {}},
        {R"(<head></HEAD><meta name="to" content="late">)", {}},
        {R"(<meta name="a&amp;b" content="x &amp;lt; y &quot;q&quot; &#39;s&#39;">)",
         {{"a&amp;b", {"x &lt; y \"q\" 's'"}}}},
        {R"(<meta name="empty" content="">)", {}},
        {R"(<meta  name="subject"   content="Hi" >)", {{"subject", {"Hi"}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(metaProperties(c.html), c.properties) << c.html;
    }
}

TEST(DecodeBasicEntities, DecodesFiveEntitiesAmpersandLast) {
    EXPECT_EQ(decodeBasicEntities("&lt;b&gt; &quot;&#39; &amp;amp; &nbsp; &#60;"),
              "<b> \"' &amp; &nbsp; &#60;");
}

} // namespace
} // namespace corvane
