// The rule preview against the demo Gmail service, which runs the query text itself: what the
// preview counts must be what local evaluation of the same rule selects.
#include "core/gmail/FakeGmailService.h"
#include "core/rules/RulePreviewer.h"
#include "tests/model/RuleTestTokens.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace ruletest;

constexpr std::int64_t kNow = 1'710'028'800; // 2024-03-10T00:00Z
const char* const kAccount = "me@example.com";

// One message a day going back 36 days, with the six label sets repeating, so each set occurs six
// times. Each message has its own thread, which makes the number of conversations equal the number
// of messages.
std::vector<GmailMessageMetadata> mailbox() {
    const std::vector<std::vector<std::string>> labelSets{
        {"INBOX"}, {"INBOX", "Label_W"}, {"Label_R"}, {"INBOX", "SPAM"}, {"Label_W", "TRASH"}, {"Label_W"},
    };
    std::vector<GmailMessageMetadata> messages;
    for (int i = 0; i < 36; ++i) {
        GmailMessageMetadata message;
        message.id = "m" + std::to_string(100 + i);
        message.threadId = "t" + std::to_string(100 + i);
        message.labelIds = labelSets[i % labelSets.size()];
        // Ten minutes before midnight UTC keeps messages off the day limits: for "last 7 days", i
        // = 6 is inside and i = 7 is outside by 600 seconds. No two dates are equal, so the order
        // of samples is fixed.
        message.internalDate = kNow - i * 86'400 - 600;
        message.fromName = "Sender " + std::to_string(i % 4);
        message.fromEmail = "s" + std::to_string(i % 4) + "@example.com";
        message.subject = "Subject " + std::to_string(i);
        messages.push_back(message);
    }
    return messages;
}

TEST(RulePreviewDemo, PreviewCountsWhatLocalEvaluationSelects) {
    const std::vector<LabelRecord> labels{labelRecord(kAccount, "INBOX", "INBOX", "system"),
                                          labelRecord(kAccount, "Label_W", "Work"),
                                          labelRecord(kAccount, "Label_R", "Receipts 2024")};
    // The service, the previewer and the local evaluation share this fixed clock; otherwise "last
    // 7 days" could mean different spans to them.
    testing::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{kNow}}};
    FakeGmailService gmail(labels, mailbox(), 7, clock);
    RulePreviewer previewer(gmail, clock);
    // Smaller than some of the results, so counting has to go on past the first page: the plain
    // inbox rule selects 12 messages.
    previewer.pageSize = 5;

    const auto inbox = label("INBOX", kAccount);
    const auto work = label("Label_W", kAccount, "Work");
    const auto receipts = label("Label_R", kAccount, "Receipts 2024");
    const std::vector<MappingRule::Tokens> rules{
        {inbox},
        {inbox, op("AND"), range("last 7 days")},
        {work, op("OR"), receipts},
        {open(), work, op("OR"), inbox, close(), op("AND"), range("after 2024-02-20")},
        {receipts, op("OR"), open(), work, op("AND"), range("before 2024-02-25"), close()},
    };
    for (const auto& rule : rules) {
        SCOPED_TRACE(MappingRule::encoded(rule));
        std::int64_t expected = 0;
        for (const auto& message : mailbox()) {
            const std::unordered_set<std::string> carried(message.labelIds.begin(), message.labelIds.end());
            // Searches leave spam and trash out, but matches looks at the rule alone, so the
            // expected count has to exclude them here.
            if (!carried.contains("SPAM") && !carried.contains("TRASH") &&
                MappingRule::matches(rule, kAccount, carried, message.internalDate, clock.now(), "UTC")) {
                ++expected;
            }
        }
        // A rule that selects nothing would let the sample checks below pass without testing
        // anything.
        ASSERT_GT(expected, 0);
        const auto preview = previewer.preview(rule, labels, 4, {}, "UTC");
        EXPECT_EQ(preview.totalConversations, expected);
        EXPECT_FALSE(preview.isEstimate);
        // At most the 4 samples asked for, or fewer if the rule selects fewer: inbox within the
        // last 7 days gives 3, for i = 0, 1 and 6.
        ASSERT_EQ(preview.samples.size(), std::min<std::size_t>(4, expected));
        for (std::size_t i = 1; i < preview.samples.size(); ++i) {
            // Samples come newest first.
            EXPECT_GT(preview.samples[i - 1].latestDate, preview.samples[i].latestDate);
        }
        for (const auto& sample : preview.samples) {
            EXPECT_FALSE(sample.matchedLabelIds.empty()); // every rule here needs one of its labels
            EXPECT_EQ(sample.messageCount, 1);
        }
    }
}

} // namespace
} // namespace corvane
