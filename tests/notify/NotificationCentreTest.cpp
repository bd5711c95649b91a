/*
 * Exercises a store that holds reported errors and merges them with the sync issues of the moment
 * into one list, newest first. Errors enter through report and leave through resolve, dismiss,
 * forget or dismissAll, while track only remembers when an issue was first seen. The issues
 * themselves are handed in again with notifications, so a test that wants the first-seen date
 * calls track beforehand with the same issues. Times are passed in as offsets from t0, which keeps
 * dates and order exact and independent of the real clock.
 */
#include "core/notify/NotificationCentre.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using TimePoint = NotificationCentre::TimePoint;

// Fixed base instant shared by the tests, so that expected dates can be compared for equality.
const TimePoint t0{std::chrono::seconds(1'700'000'000)};

// Reduces entries to their identities in list order, so a single comparison checks both which
// entries are present and how they are ordered.
std::vector<std::string> ids(const std::vector<AppNotification>& entries) {
    std::vector<std::string> result;
    for (const AppNotification& entry : entries)
        result.push_back(entry.id);
    return result;
}

// Covers both ways an error gets its identity. A given key is used verbatim, as in "rename:m1",
// while an absent one is built from subject and title. The app subject adds no part of its own,
// which leaves "error:" followed by the title.
TEST(NotificationCentre, ReportRecordsADismissibleErrorAtTheFront) {
    NotificationCentre centre;
    centre.report("Couldn’t rename Receipts", "Disk full", NotificationSubject::smartFolder("m1"),
                  NotificationAction::chooseFolder("m1"), "rename:m1", t0);
    centre.report("Couldn’t connect", std::nullopt, NotificationSubject::app(), std::nullopt, std::nullopt,
                  t0 + 1s);

    // Fatal on purpose: the lines below index into the list and must not run if it is shorter.
    ASSERT_EQ(centre.errors().size(), 2u);
    EXPECT_EQ(centre.errors()[0].id, "error:Couldn’t connect");
    // The whole entry is compared. The report call never mentions mapping ids, so {"m1"} here
    // comes from the smart folder subject, and an error carries no state text.
    EXPECT_EQ(centre.errors()[1],
              AppNotification("rename:m1", "Couldn’t rename Receipts", "Disk full",
                              NotificationSubject::smartFolder("m1"), NotificationAction::chooseFolder("m1"),
                              t0, AppNotification::Lifetime::dismissible, false, false,
                              std::vector<std::string>{"m1"}, std::nullopt, false));
}

// Without a key, subject and title together form the identity, so one title under m1 and m2 makes
// two entries. By identity the list grows from m1 to m2, m1, then to k, m2, m1. The fourth report
// matches the first and turns that into m1, k, m2.
TEST(NotificationCentre, SameIdentityReplacesAndMovesToTheFront) {
    NotificationCentre centre;
    centre.report("Couldn’t save", "first", NotificationSubject::smartFolder("m1"), std::nullopt,
                  std::nullopt, t0);
    centre.report("Couldn’t save", std::nullopt, NotificationSubject::smartFolder("m2"), std::nullopt,
                  std::nullopt, t0 + 1s);
    centre.report("Other", std::nullopt, NotificationSubject::app(), std::nullopt, "k", t0 + 2s);
    centre.report("Couldn’t save", "second", NotificationSubject::smartFolder("m1"), std::nullopt,
                  std::nullopt, t0 + 3s);

    EXPECT_EQ(ids(centre.errors()), (std::vector<std::string>{"error:folder:m1:Couldn’t save", "k",
                                                              "error:folder:m2:Couldn’t save"}));
    // The newer report wins as a whole: detail and date are its own, and nothing of "first"
    // survives.
    EXPECT_EQ(centre.errors()[0].detail, "second");
    EXPECT_EQ(centre.errors()[0].date, t0 + 3s);
}

TEST(NotificationCentre, KeepsAtMostTwentyErrorsDroppingTheOldest) {
    NotificationCentre centre;
    // Fills the store exactly to its limit of twenty. Newest stands in front, so k19 is first and
    // k0 last afterwards.
    for (int i = 0; i < 20; ++i) {
        centre.report("E", std::nullopt, NotificationSubject::app(), std::nullopt, "k" + std::to_string(i),
                      t0 + std::chrono::seconds(i));
    }
    // A present identity is replaced, so nothing is dropped.
    centre.report("E", std::nullopt, NotificationSubject::app(), std::nullopt, "k0", t0 + 20s);
    // Reporting k0 again took it from the back to the front, which leaves k1 as the oldest entry.
    EXPECT_EQ(centre.errors().size(), 20u);
    EXPECT_EQ(centre.errors().front().id, "k0");
    EXPECT_EQ(centre.errors().back().id, "k1");

    // A twenty-first identity exceeds the limit, so the entry at the back, k1, is dropped and k2
    // becomes the last one.
    centre.report("E", std::nullopt, NotificationSubject::app(), std::nullopt, "new", t0 + 21s);
    EXPECT_EQ(centre.errors().size(), 20u);
    EXPECT_EQ(centre.errors().front().id, "new");
    EXPECT_EQ(centre.errors().back().id, "k2");
}

// Walks through the four ways to remove errors, and checks first that arguments matching nothing
// are harmless.
TEST(NotificationCentre, RemovingErrors) {
    NotificationCentre centre;
    centre.report("A", std::nullopt, NotificationSubject::smartFolder("m"), std::nullopt, "a", t0);
    centre.report("B", std::nullopt, NotificationSubject::smartFolder("m"), std::nullopt, "b", t0);
    centre.report("C", std::nullopt, NotificationSubject::account("m"), std::nullopt, "c", t0);
    centre.report("D", std::nullopt, NotificationSubject::app(), std::nullopt, "d", t0);

    // A full copy lets one equality check show that the three calls below changed nothing.
    NotificationCentre before = centre;
    centre.resolve("unknown");
    centre.dismiss("unknown");
    centre.forget(NotificationSubject::smartFolder("other"));
    EXPECT_EQ(centre, before);

    // A subject matches by kind as well as by id, so a and b go while c stays, although its
    // account is also called "m". All four share t0, and the later report still stands in front,
    // hence d before c.
    centre.forget(NotificationSubject::smartFolder("m"));
    EXPECT_EQ(ids(centre.errors()), (std::vector<std::string>{"d", "c"}));
    centre.dismiss("c");
    EXPECT_EQ(ids(centre.errors()), (std::vector<std::string>{"d"}));
    centre.resolve("d");
    EXPECT_TRUE(centre.errors().empty());

    centre.report("E", std::nullopt, NotificationSubject::app(), std::nullopt, std::nullopt, t0);
    centre.dismissAll();
    EXPECT_TRUE(centre.errors().empty());
}

// The result of track tells whether the set of known issues changed: true for a new or vanished
// issue, false when the same ones are seen again.
TEST(NotificationCentre, TrackKeepsTheFirstSeenTimeUntilTheIssueVanishes) {
    NotificationCentre centre;
    std::vector<SyncIssue> issues{
        {SyncIssue::Kind::syncFailed("m"), "Receipts hasn’t updated for a while", std::nullopt}};
    EXPECT_TRUE(centre.track(issues, t0));
    EXPECT_FALSE(centre.track(issues, t0 + 5s));
    // The time given to notifications does not redate a tracked issue, so it keeps t0 and not t0 +
    // 9s.
    EXPECT_EQ(centre.notifications(issues, t0 + 9s)[0].date, t0);

    // An update without the issue erases its first-seen time. When it returns a second later it
    // counts as new and is dated t0 + 11s.
    EXPECT_TRUE(centre.track({}, t0 + 10s));
    EXPECT_TRUE(centre.track(issues, t0 + 11s));
    EXPECT_EQ(centre.notifications(issues, t0 + 12s)[0].date, t0 + 11s);
    // An issue not yet tracked is dated now.
    std::vector<SyncIssue> untracked{{SyncIssue::Kind::labelGone("m"), "t", std::nullopt}};
    EXPECT_EQ(centre.notifications(untracked, t0 + 13s)[0].date, t0 + 13s);
}

// Compares the complete entry produced for each row, so a change to the identity format, subject,
// action or flags of a listed kind shows up here.
TEST(NotificationCentre, IssueEntriesByKind) {
    using Lifetime = AppNotification::Lifetime;
    struct Case {
        SyncIssue::Kind kind;
        AppNotification expected;
    };
    // Fills in what the rows have in common: title, detail, the date t0 and a lifetime that ends
    // only when the issue is resolved.
    auto entry = [](std::string id, NotificationSubject subject, std::optional<NotificationAction> action,
                    bool needsUser, bool isAccessRequest, std::vector<std::string> mappingIds,
                    std::string state, bool isRecordedState) {
        return AppNotification(std::move(id), "Title", "Detail", std::move(subject), std::move(action), t0,
                               Lifetime::untilResolved, needsUser, isAccessRequest, std::move(mappingIds),
                               std::move(state), isRecordedState);
    };
    using S = NotificationSubject;
    using A = NotificationAction;
    using K = SyncIssue::Kind;
    // The two needsAccess rows show the edge cases of a list. With {"m2", "m1"} the given order is
    // kept in the identity and the first id becomes the subject. With an empty list the identity
    // is just "access:" and the subject falls back to the app.
    const Case cases[] = {
        {K::signInAgain("acc"),
         entry("account:acc", S::account("acc"), A::reconnect("acc"), true, false, {}, "Signed out", true)},
        {K::needsAccess({"m2", "m1"}),
         entry("access:m2,m1", S::smartFolder("m2"), A::retryAccess({"m2", "m1"}), true, true, {"m2", "m1"},
               "Needs access", false)},
        {K::needsAccess({}),
         entry("access:", S::app(), A::retryAccess({}), true, true, {}, "Needs access", false)},
        {K::folderMissing("m"), entry("missing:m", S::smartFolder("m"), A::locateFolder("m"), true, false,
                                      {"m"}, "Folder missing", false)},
        {K::labelGone("m"), entry("label:m", S::smartFolder("m"), A::editSmartFolder("m"), false, false,
                                  {"m"}, "Label gone", false)},
        {K::syncFailed("m"), entry("sync:m", S::smartFolder("m"), std::nullopt, false, false, {"m"},
                                   "Couldn\u2019t sync", false)},
        {K::noFolder("m"), entry("no-folder:m", S::smartFolder("m"), A::editSmartFolder("m"), false, false,
                                 {"m"}, "No folder", false)},
        {K::summariesFailed("m"), entry("summaries:m", S::smartFolder("m"), A::summarize("m"), false, false,
                                        {"m"}, "Couldn\u2019t summarise", false)},
    };
    // Each row gets a new centre, so no first-seen time carries over. Tracking at t0 and asking
    // one second later also shows that the date comes from track.
    for (const Case& c : cases) {
        NotificationCentre centre;
        std::vector<SyncIssue> issues{{c.kind, "Title", "Detail"}};
        centre.track(issues, t0);
        std::vector<AppNotification> entries = centre.notifications(issues, t0 + 1s);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0], c.expected) << c.expected.id;
    }
}

// An error and an issue with the same identity appear as one entry, so two errors and two issues
// give two entries, not four. The issue's entry is the one that stays, and the error only fills in
// a detail the issue lacks.
TEST(NotificationCentre, ErrorWithAnIssuesIdentityFoldsIntoTheIssue) {
    NotificationCentre centre;
    // The key has to equal the identity the issue derives from its kind and mapping id, here
    // "summaries:m", or the two would be listed side by side.
    centre.report("Couldn’t summarise Receipts", "runner failed", NotificationSubject::smartFolder("m"),
                  std::nullopt, "summaries:m", t0);
    centre.report("Couldn’t sync Travel", "offline", NotificationSubject::smartFolder("t"), std::nullopt,
                  "sync:t", t0);
    std::vector<SyncIssue> issues{
        {SyncIssue::Kind::summariesFailed("m"), "Couldn’t summarise Receipts", std::nullopt},
        {SyncIssue::Kind::syncFailed("t"), "Travel hasn’t updated", "Keep trying"}};
    centre.track(issues, t0);

    std::vector<AppNotification> entries = centre.notifications(issues, t0);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].lifetime, AppNotification::Lifetime::untilResolved);
    EXPECT_EQ(entries[0].detail, "runner failed"); // the issue had none
    // This issue brought its own detail, so the error's "offline" is not used.
    EXPECT_EQ(entries[1].detail, "Keep trying");
}

// Fixes the order of the merged list: later dates first, issues ahead of errors on equal dates,
// and issues of one date in the order they were passed in.
TEST(NotificationCentre, CandidatesNewestFirstIssuesBeforeErrorsOfTheSameInstant) {
    NotificationCentre centre;
    EXPECT_TRUE(centre.notifications({}, t0).empty());

    centre.report("old", std::nullopt, NotificationSubject::app(), std::nullopt, "old", t0 - 10s);
    centre.report("same", std::nullopt, NotificationSubject::app(), std::nullopt, "same", t0);
    centre.report("new", std::nullopt, NotificationSubject::app(), std::nullopt, "new", t0 + 10s);
    EXPECT_EQ(ids(centre.notifications({}, t0 + 20s)), (std::vector<std::string>{"new", "same", "old"}));

    // Passed as b then a, so that an alphabetical sort would fail the test.
    std::vector<SyncIssue> issues{{SyncIssue::Kind::noFolder("b"), "b", std::nullopt},
                                  {SyncIssue::Kind::noFolder("a"), "a", std::nullopt}};
    // Tracking at t0 gives both issues the date of the error "same", which creates the tie. They
    // land between "new" at t0 + 10s and "same".
    centre.track(issues, t0);
    EXPECT_EQ(ids(centre.notifications(issues, t0 + 20s)),
              (std::vector<std::string>{"new", "no-folder:b", "no-folder:a", "same", "old"}));
}

} // namespace
} // namespace corvane
