/*
 * Checks how a mapping rule becomes a preview: a paged search per account gives the conversation
 * counts, then thread fetches supply the samples. Tests script pages and threads in the fixture's
 * fake Gmail, run the previewer, and compare the returned preview as well as the calls the fake
 * recorded. Where timing matters, the preview runs on a second thread while calls are held at the
 * fake's gate, so no test has to sleep. Failures are expected as an AccountSyncError that carries
 * the account id and the underlying error.
 */
#include "core/rules/RulePreviewer.h"

#include "core/model/AccountSyncError.h"
#include "tests/model/RuleTestTokens.h"
#include "tests/rules/ScriptedGmailService.h"
#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

#include <future>

namespace corvane {
namespace {

using namespace ruletest;
using std::chrono::seconds;
using std::chrono::system_clock;

// The INBOX default keeps a message out of spam and trash, so it can appear in a sample unless a
// test passes other labels.
GmailMessageMetadata message(std::string id, std::int64_t date, std::string fromName, std::string fromEmail,
                             std::vector<std::string> labels = {"INBOX"}, std::string subject = "") {
    GmailMessageMetadata metadata;
    metadata.id = std::move(id);
    metadata.internalDate = date;
    metadata.fromName = std::move(fromName);
    metadata.fromEmail = std::move(fromEmail);
    metadata.labelIds = std::move(labels);
    metadata.subject = std::move(subject);
    return metadata;
}

// Leaving out `next` makes this the last page, so the count is exact and the estimate plays no
// part.
GmailThreadSearchPage page(std::vector<std::string> ids, std::optional<std::string> next = std::nullopt,
                           std::int64_t estimate = 0) {
    return GmailThreadSearchPage{std::move(ids), std::move(next), estimate};
}

// Half-open: threadIds(0, 12) gives t0 to t11, so adjoining ranges share no id.
std::vector<std::string> threadIds(int from, int to) {
    std::vector<std::string> ids;
    for (int i = from; i < to; ++i) {
        ids.push_back("t" + std::to_string(i));
    }
    return ids;
}

class RulePreviewerTest : public ::testing::Test {
protected:
    ScriptedGmailService gmail;
    testing::ManualClock clock{system_clock::time_point{seconds{1'709'251'200}}};
    // Must be declared after gmail and clock, since members are constructed in declaration order
    // and it takes both.
    RulePreviewer previewer{gmail, clock};
    const std::vector<LabelRecord> labels{labelRecord("a", "Label_1", "Work"),
                                          labelRecord("b", "Label_2", "Family")};
};

// A lone time range names no account, so there is nothing to search.
TEST_F(RulePreviewerTest, RuleWithoutLabelsAsksNothing) {
    EXPECT_EQ(previewer.preview({range("last 7 days")}, labels, 20), RulePreview::empty());
    EXPECT_TRUE(gmail.searches().empty());
}

TEST_F(RulePreviewerTest, SearchesEveryAccountAndBuildsSamples) {
    // AND binds tighter than OR, so the time range limits only Label_2, not the two labels before
    // it.
    const MappingRule::Tokens rule{label("Label_1", "a"), op("OR"),  label("INBOX", "b"), op("OR"),
                                   label("Label_2", "b"), op("AND"), range("last 2 days")};
    gmail.setPage("a", "", page({"t1", "t2"}));
    gmail.setPage("b", "", page({"t3", "gone"}));
    // Messages are listed out of date order on purpose. The trashed m3 is the newest, yet it must
    // not affect the date, the message count or the subject.
    gmail.setThread("a", "t1",
                    {message("m2", 200, "", "ann@example.com", {"Label_1"}, "Re: Plans"),
                     message("m1", 100, "Bob", "bob@example.com", {"INBOX"}),
                     message("m3", 300, "Bob", "bob2@example.com", {"TRASH", "Label_1"}, "Trashed")});
    gmail.setThread("a", "t2", {message("m4", 50, "Cy", "cy@example.com", {"SPAM"})});
    gmail.setThread("b", "t3",
                    {message("m5", 200, "Dee", "dee@example.com", {"Label_2", "INBOX"}, "Hello"),
                     message("m0", 200, "Dee", "dee@example.com", {"Label_2"}, "First")});

    const auto preview = previewer.preview(rule, labels, 20, {}, "UTC");

    // Two ids per account come from the searches, so t2 and "gone" still count although neither
    // yields a sample.
    EXPECT_EQ(preview.totalConversations, 4);
    EXPECT_FALSE(preview.isEstimate);
    EXPECT_EQ(preview.conversationsByAccount, (std::map<std::string, std::int64_t>{{"a", 2}, {"b", 2}}));
    ASSERT_EQ(preview.samples.size(), 2u); // t2 is all spam, "gone" no longer exists
    // Equal dates: account a before b.
    const RulePreview::Conversation t1{
        "a",         "t1", {"Bob", "ann@example.com"}, "Re: Plans", system_clock::time_point{seconds{200}}, 2,
        {"Label_1"}, "m2"};
    // Both messages have date 200, so the id breaks the tie: m0 is first and gives the subject, m5
    // is last and gives the message id. The shared sender is listed once.
    const RulePreview::Conversation t3{
        "b", "t3", {"Dee"}, "First", system_clock::time_point{seconds{200}}, 2, {"INBOX", "Label_2"}, "m5"};
    EXPECT_EQ(preview.samples[0], t1);
    EXPECT_EQ(preview.samples[1], t3);
    EXPECT_EQ(preview.samples[0].id(), "a/t1");

    const auto searches = gmail.searches();
    ASSERT_EQ(searches.size(), 2u);
    for (const auto& search : searches) {
        // Each account's query keeps only that account's labels. The search is picked by account
        // id because the order of the two searches is not fixed.
        EXPECT_EQ(search.query, search.accountId == "a"
                                    ? "(label:work) -in:spam -in:trash"
                                    : "(in:inbox OR (label:family newer_than:2d)) -in:spam -in:trash");
        EXPECT_EQ(search.maxResults, 500);
        EXPECT_EQ(search.pageToken, std::nullopt);
    }
}

TEST_F(RulePreviewerTest, CountsUpToTheLimit) {
    for (int i = 0; i < 4; ++i) {
        // The chain runs "" to p1, p2 and p3, each page holding 500 new ids. The last still points
        // to p4, so more threads remain after 2000.
        gmail.setPage("a", i == 0 ? "" : "p" + std::to_string(i),
                      page(threadIds(i * 500, i * 500 + 500), "p" + std::to_string(i + 1), 5300));
    }
    auto preview = previewer.preview({label("Label_1", "a")}, labels, 0);
    EXPECT_EQ(preview.totalConversations, 5300);
    EXPECT_TRUE(preview.isEstimate);
    EXPECT_TRUE(preview.samples.empty());
    EXPECT_TRUE(gmail.fetchedThreads().empty());
    // Counting stops after 4 x 500 = 2000 threads without asking for p4, and the total falls back
    // to Gmail's estimate of 5300.
    EXPECT_EQ(gmail.searches().size(), 4u);

    // The same 2000 threads on a last page are exact.
    gmail.setPage("a", "p3", page(threadIds(1500, 2000)));
    preview = previewer.preview({label("Label_1", "a")}, labels, 0);
    EXPECT_EQ(preview.totalConversations, 2000);
    EXPECT_FALSE(preview.isEstimate);
}

TEST_F(RulePreviewerTest, RepeatedThreadsCountOnceAndPagesShrinkToTheLimit) {
    previewer.countLimit = 5;
    previewer.pageSize = 3;
    // The limit of 5 shrinks the requests: 3 ids leave room for 2, then the repeated t3 adds
    // nothing and t4 makes 4, leaving room for 1. The total stays 5 because the estimate of 2 is
    // below what was counted.
    gmail.setPage("a", "", page({"t1", "t2", "t3"}, "p1", 2));
    gmail.setPage("a", "p1", page({"t3", "t4"}, "p2", 2));
    gmail.setPage("a", "p2", page({"t5"}, "p3", 2));
    const auto preview = previewer.preview({label("Label_1", "a")}, labels, 3);
    EXPECT_EQ(preview.totalConversations, 5);
    EXPECT_TRUE(preview.isEstimate);
    const auto searches = gmail.searches();
    ASSERT_EQ(searches.size(), 3u);
    EXPECT_EQ(searches[1].maxResults, 2);
    EXPECT_EQ(searches[2].maxResults, 1);
    EXPECT_EQ(searches[2].pageToken, "p2");
    EXPECT_EQ(gmail.fetchedThreads().size(), 3u); // the sample size bounds the fetches
}

// "sometime" yields no usable range, and the AND takes Label_1 down with it. Account a is then
// left without a query, but keeps its entry with a zero.
TEST_F(RulePreviewerTest, AccountWithoutAQueryCountsZero) {
    gmail.setPage("b", "", page({"t1"}));
    const auto preview = previewer.preview(
        {label("Label_1", "a"), op("AND"), range("sometime"), op("OR"), label("Label_2", "b")}, labels, 20);
    EXPECT_EQ(preview.conversationsByAccount, (std::map<std::string, std::int64_t>{{"a", 0}, {"b", 1}}));
    ASSERT_EQ(gmail.searches().size(), 1u);
    EXPECT_EQ(gmail.searches()[0].accountId, "b");
}

TEST_F(RulePreviewerTest, FetchesAtMostEightAtOnce) {
    gmail.setPage("a", "", page(threadIds(0, 12)));
    for (const auto& id : threadIds(0, 12)) {
        gmail.setThread("a", id, {message("m-" + id, 1, "A", "a@example.com")});
    }
    // Exactly one pass is given out. The search uses it, since fetches cannot start before its
    // result, and every fetch then stays held.
    gmail.closeGate();
    gmail.letThrough(1); // the search
    auto preview = std::async(std::launch::async,
                              [&] { return previewer.preview({label("Label_1", "a")}, labels, 20); });
    gmail.waitUntilWaiting(8);
    EXPECT_EQ(gmail.fetchedThreads().size(), 8u);
    gmail.openGate();
    EXPECT_EQ(preview.get().samples.size(), 12u);
    // The peak over the whole run also catches a ninth call that started after the check made
    // while the gate was closed.
    EXPECT_EQ(gmail.maxConcurrent(), 8);
}

TEST_F(RulePreviewerTest, FirstFailureNamesTheAccountAndStopsTheOthers) {
    gmail.setPage("a", "", page({"t1"}));
    gmail.setSearchFailure("b", std::make_exception_ptr(GmailAPIError::notAuthenticated()));
    // Only a stop request can end this search, so the preview would hang here if b's failure did
    // not cancel the other account. The reported error must be b's, not the cancellation it caused
    // in a.
    gmail.holdAccount("a"); // a's search waits until something stops it
    try {
        previewer.preview({label("Label_1", "a"), op("OR"), label("Label_2", "b")}, labels, 20);
        FAIL() << "expected a failure";
    } catch (const AccountSyncError& error) {
        EXPECT_EQ(error.accountId(), "b");
        EXPECT_STREQ(error.what(), GmailAPIError::notAuthenticated().what());
    }
    EXPECT_EQ(gmail.waiting(), 0);
}

TEST_F(RulePreviewerTest, FetchFailuresOtherThanMissingThreadsFail) {
    gmail.setPage("a", "", page({"t1", "t2"}));
    gmail.setThread("a", "t1", {message("m1", 1, "A", "a@example.com")});
    // Unlike a thread that no longer exists, a server error is not skipped, even though t1 could
    // still be shown.
    gmail.setThreadFailure("a", "t2", std::make_exception_ptr(GmailAPIError::server(500, "Backend Error")));
    try {
        previewer.preview({label("Label_1", "a")}, labels, 20);
        FAIL() << "expected a failure";
    } catch (const AccountSyncError& error) {
        EXPECT_EQ(error.accountId(), "a");
        EXPECT_THROW(error.rethrowUnderlying(), GmailAPIError);
    }
}

TEST_F(RulePreviewerTest, CallerCancellationEndsThePreview) {
    gmail.setPage("a", "", page({"t1"}));
    gmail.closeGate();
    std::stop_source stop;
    auto preview = std::async(std::launch::async, [&] {
        return previewer.preview({label("Label_1", "a")}, labels, 20, stop.get_token());
    });
    // Waiting for the held search makes sure the stop arrives while a call is under way, so the
    // caller's token has to reach the service.
    gmail.waitUntilWaiting(1);
    stop.request_stop();
    try {
        preview.get();
        FAIL() << "expected cancellation";
    } catch (const AccountSyncError& error) {
        EXPECT_EQ(error.accountId(), "a");
        EXPECT_THROW(error.rethrowUnderlying(), CancellationError);
    }
}

} // namespace
} // namespace corvane
