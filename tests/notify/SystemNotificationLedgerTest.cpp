/*
 * Tests the ledger that decides which entries go out as system notifications and which are
 * withdrawn. Each plan compares the current entries with the identities remembered from earlier
 * plans and returns what to post and what to remove. The flag tells whether the application is in
 * front, where new entries are noted as seen but not posted. Because plan updates that memory, the
 * order of calls within a test matters.
 */
#include "core/notify/SystemNotificationLedger.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The defaults make an entry that qualifies for posting: it needs the user and lasts until
// resolved.
AppNotification entry(std::string id, bool needsUser = true,
                      AppNotification::Lifetime lifetime = AppNotification::Lifetime::untilResolved) {
    AppNotification notification;
    notification.id = std::move(id);
    notification.title = "Title of " + notification.id;
    notification.needsUser = needsUser;
    notification.lifetime = lifetime;
    return notification;
}

std::vector<std::string> ids(const std::vector<AppNotification>& entries) {
    std::vector<std::string> result;
    for (const AppNotification& e : entries)
        result.push_back(e.id);
    return result;
}

using Ids = std::vector<std::string>;

// Only the identity is remembered, so a changed title on a posted entry causes no second post.
TEST(SystemNotificationLedger, PostsEachCandidateOnceWhileItStays) {
    SystemNotificationLedger ledger;
    std::vector<AppNotification> list{entry("b"), entry("a")};
    SystemNotificationLedger::Plan first = ledger.plan(list, false);
    EXPECT_EQ(ids(first.post), (Ids{"b", "a"}));
    EXPECT_TRUE(first.remove.empty());

    list[0].title = "Changed title";
    EXPECT_TRUE(ledger.plan(list, false).isEmpty());
}

TEST(SystemNotificationLedger, UndeliveredEntriesArePostedAgainByTheNextPlan) {
    SystemNotificationLedger ledger;
    const std::vector<AppNotification> list{entry("a"), entry("b")};
    EXPECT_EQ(ids(ledger.plan(list, false).post), (Ids{"a", "b"}));
    // Takes "a" back out of the posted set, so the next plan treats it as new, while "b" stays
    // posted and is not repeated.
    ledger.forgetUndelivered({"a"});
    EXPECT_FALSE(ledger.posted().contains("a"));
    const auto again = ledger.plan(list, false);
    EXPECT_EQ(ids(again.post), (Ids{"a"}));
    EXPECT_TRUE(again.remove.empty()) << "nothing undelivered is withdrawn";
}

// Being seen in front settles the matter for as long as the entry stays, even after the
// application leaves the front. Once the entry goes, its identity is dropped from the seen set
// too.
TEST(SystemNotificationLedger, CandidateFirstMetInFrontIsNeverPosted) {
    SystemNotificationLedger ledger;
    EXPECT_TRUE(ledger.plan({entry("a")}, true).isEmpty());
    EXPECT_TRUE(ledger.plan({entry("a")}, false).isEmpty());
    // Seen but never posted: leaving withdraws nothing.
    EXPECT_TRUE(ledger.plan({}, false).isEmpty());
    EXPECT_TRUE(ledger.seen().empty());
}

TEST(SystemNotificationLedger, WithdrawsPostedEntriesThatLeaveAndPostsThemAgainOnReturn) {
    SystemNotificationLedger ledger;
    ledger.plan({entry("c"), entry("a"), entry("b")}, false);
    // Withdrawal does not wait for the application to leave the front.
    SystemNotificationLedger::Plan gone = ledger.plan({entry("b")}, true);
    EXPECT_TRUE(gone.post.empty());
    // Removals come sorted by identity, although c was posted before a. Posts keep the order of
    // the candidates instead.
    EXPECT_EQ(gone.remove, (Ids{"a", "c"}));

    EXPECT_EQ(ids(ledger.plan({entry("b"), entry("a")}, false).post), Ids{"a"});
    SystemNotificationLedger::Plan empty = ledger.plan({}, false);
    EXPECT_EQ(empty.remove, (Ids{"a", "b"}));
    // With no entries left, the ledger equals a new one, so old identities do not pile up.
    EXPECT_EQ(ledger, SystemNotificationLedger());
}

// An entry that stops needing the user counts as gone, so "a" is withdrawn even though it is still
// listed. The dismissible one is never posted.
TEST(SystemNotificationLedger, OnlyEntriesThatNeedTheUserAndLastUntilResolvedCount) {
    SystemNotificationLedger ledger;
    ledger.plan({entry("a")}, false);
    SystemNotificationLedger::Plan plan =
        ledger.plan({entry("a", false), entry("e", true, AppNotification::Lifetime::dismissible)}, false);
    EXPECT_TRUE(plan.post.empty());
    EXPECT_EQ(plan.remove, Ids{"a"});
}

// Within a single plan the first entry with an identity wins.
TEST(SystemNotificationLedger, DuplicateIdentityIsPostedOnlyOnce) {
    SystemNotificationLedger ledger;
    AppNotification second = entry("a");
    second.title = "second";
    SystemNotificationLedger::Plan plan = ledger.plan({entry("a"), second}, false);
    ASSERT_EQ(plan.post.size(), 1u);
    EXPECT_EQ(plan.post[0].title, "Title of a");
}

} // namespace
} // namespace corvane
