/*
 * Drives the settler, which keeps a displayed list calm by delaying both the arrival and the
 * removal of entries. Each update receives the current candidates, the subjects that are busy and
 * the time; settled then gives the visible list, and nextDeadline the moment at which another
 * update could change it. Nothing runs on a timer here, so waits progress only through these
 * calls, made with times that move forward.
 */
#include "core/notify/NotificationSettler.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using TimePoint = NotificationSettler::TimePoint;

// Base instant for both candidate dates and update times. The two are separate: a date orders the
// list, while waits count from the updates.
const TimePoint T{std::chrono::seconds(1'700'000'000)};

// The defaults describe an ordinary issue about the app that is subject to both delays.
AppNotification candidate(std::string id, TimePoint date,
                          NotificationSubject subject = NotificationSubject::app(),
                          AppNotification::Lifetime lifetime = AppNotification::Lifetime::untilResolved) {
    AppNotification entry;
    entry.id = std::move(id);
    // Reads entry.id and not the parameter, which has been moved from by now.
    entry.title = "Title of " + entry.id;
    entry.subject = std::move(subject);
    entry.date = date;
    entry.lifetime = lifetime;
    return entry;
}

// A recorded state skips the waits in both directions, so tests use this to get an entry that
// comes and goes at once.
AppNotification recorded(std::string id, TimePoint date, NotificationSubject subject) {
    AppNotification entry = candidate(std::move(id), date, std::move(subject));
    entry.isRecordedState = true;
    return entry;
}

// Identities of the visible entries in display order.
std::vector<std::string> shown(const NotificationSettler& settler) {
    std::vector<std::string> ids;
    for (const AppNotification& entry : settler.settled())
        ids.push_back(entry.id);
    return ids;
}

using Ids = std::vector<std::string>;
// Stands for an update during which no subject is busy.
const std::unordered_set<NotificationSubject> none;

class NotificationSettlerTest : public ::testing::Test {
protected:
    // Two seconds before an entry appears, one and a half before it goes. The deadlines expected
    // below follow from these: an entry missing since T + 10s leaves at T + 11.5s.
    NotificationSettler settler{2.0s, 1.5s};

    // Shows `entries` by updating once and again when their wait is over.
    void showNow(const std::vector<AppNotification>& entries, TimePoint at) {
        // The first update starts the wait and the second falls exactly at its end. As it reaches
        // back two seconds before `at`, call this ahead of other updates in a test.
        settler.update(entries, none, at - 2s);
        settler.update(entries, none, at);
    }
};

// The result of update tells whether the visible list changed. The wait ends exactly at two
// seconds, not after, and a shown entry leaves no deadline behind.
TEST_F(NotificationSettlerTest, NewCandidateAppearsAfterItsWait) {
    std::vector<AppNotification> list{candidate("a", T)};
    EXPECT_FALSE(settler.update(list, none, T));
    EXPECT_EQ(settler.nextDeadline(), T + 2s);
    EXPECT_FALSE(settler.update(list, none, T + 1900ms));
    EXPECT_TRUE(settler.update(list, none, T + 2s));
    EXPECT_EQ(shown(settler), Ids{"a"});
    EXPECT_EQ(settler.nextDeadline(), std::nullopt);
    EXPECT_FALSE(settler.update(list, none, T + 3s));
}

// With no delay, a wait is over in the same update that starts it, for arrivals and removals
// alike.
TEST_F(NotificationSettlerTest, ZeroDelaysShowAndDropAtTheFirstUpdate) {
    NotificationSettler immediate(0s, 0s);
    EXPECT_TRUE(immediate.update({candidate("a", T)}, none, T));
    EXPECT_TRUE(immediate.update({}, none, T));
    EXPECT_TRUE(immediate.settled().empty());
}

// Vanishing discards the time already waited. The second wait starts at T + 1.5s, so the entry is
// still hidden at T + 2.5s, although more than two seconds have passed since T, and appears at T +
// 3.5s.
TEST_F(NotificationSettlerTest, CandidateThatVanishesBeforeShownWaitsAgainOnReturn) {
    settler.update({candidate("a", T)}, none, T);
    settler.update({}, none, T + 1s);
    EXPECT_EQ(settler.nextDeadline(), std::nullopt);
    settler.update({candidate("a", T)}, none, T + 1500ms);
    settler.update({candidate("a", T)}, none, T + 2500ms);
    EXPECT_TRUE(settler.settled().empty());
    settler.update({candidate("a", T)}, none, T + 3500ms);
    EXPECT_EQ(shown(settler), Ids{"a"});
}

// The busy account would hold an ordinary entry back, which shows that a recorded state ignores
// that too.
TEST_F(NotificationSettlerTest, RecordedStateComesAndGoesAtOnceEvenWhenBusy) {
    NotificationSubject account = NotificationSubject::account("acc");
    EXPECT_TRUE(settler.update({recorded("account:acc", T, account)}, {account}, T));
    EXPECT_EQ(shown(settler), Ids{"account:acc"});
    EXPECT_TRUE(settler.update({}, {account}, T + 1ms));
    EXPECT_TRUE(settler.settled().empty());
}

// While its subject is busy, a candidate keeps waiting but is not shown. No deadline is given for
// it, since time alone cannot release it.
TEST_F(NotificationSettlerTest, BusySubjectHoldsAWaitingCandidateWithoutDeadline) {
    NotificationSubject folder = NotificationSubject::smartFolder("m");
    std::vector<AppNotification> list{candidate("sync:m", T, folder), candidate("other", T)};
    settler.update(list, {folder}, T);
    EXPECT_EQ(settler.nextDeadline(), T + 2s); // only the other one's
    // Both have waited ten seconds by now, but only the one with an idle subject appears.
    settler.update(list, {folder}, T + 10s);
    EXPECT_EQ(shown(settler), Ids{"other"});
    EXPECT_EQ(settler.nextDeadline(), std::nullopt);
    // Waited since T, so it shows at the first update that finds the subject idle.
    settler.update(list, none, T + 11s);
    EXPECT_EQ(shown(settler), (Ids{"other", "sync:m"})); // equal dates: the kept entry first
}

// The removal clock starts at the first update without the entry, T + 10s, however long it has
// been visible.
TEST_F(NotificationSettlerTest, ShownEntryStaysForItsDisappearDelay) {
    showNow({candidate("a", T)}, T);
    EXPECT_FALSE(settler.update({}, none, T + 10s));
    EXPECT_EQ(settler.nextDeadline(), T + 11500ms);
    EXPECT_FALSE(settler.update({}, none, T + 11400ms));
    EXPECT_EQ(shown(settler), Ids{"a"});
    EXPECT_TRUE(settler.update({}, none, T + 11500ms));
    EXPECT_TRUE(settler.settled().empty());
    EXPECT_EQ(settler.nextDeadline(), std::nullopt);
}

// Coming back at T + 11s cancels the first clock. The second starts at T + 12s, so the entry is
// still there at T + 13s and goes at T + 13.5s.
TEST_F(NotificationSettlerTest, ReturningEntryClearsItsDisappearClock) {
    showNow({candidate("a", T)}, T);
    settler.update({}, none, T + 10s);
    settler.update({candidate("a", T)}, none, T + 11s);
    EXPECT_EQ(settler.nextDeadline(), std::nullopt);
    settler.update({}, none, T + 12s);
    settler.update({}, none, T + 13s);
    EXPECT_EQ(shown(settler), Ids{"a"});
    settler.update({}, none, T + 13500ms);
    EXPECT_TRUE(settler.settled().empty());
}

// A busy subject stops a removal clock that is already running, otherwise the entry would be gone
// by T + 2.5s. A new clock starts at the idle update at T + 61s and ends at T + 62.5s.
TEST_F(NotificationSettlerTest, BusySubjectHoldsAShownEntryAndItsClockStartsWhenIdle) {
    NotificationSubject folder = NotificationSubject::smartFolder("m");
    showNow({candidate("a", T, folder)}, T);
    settler.update({}, none, T + 1s); // missing from T + 1 s
    settler.update({}, {folder}, T + 2s);
    settler.update({}, {folder}, T + 60s);
    EXPECT_EQ(shown(settler), Ids{"a"});
    EXPECT_EQ(settler.nextDeadline(), std::nullopt);
    settler.update({}, none, T + 61s);
    EXPECT_EQ(settler.nextDeadline(), T + 62500ms);
    settler.update({}, none, T + 62400ms);
    EXPECT_EQ(shown(settler), Ids{"a"});
    settler.update({}, none, T + 62500ms);
    EXPECT_TRUE(settler.settled().empty());
}

// An entry that stays visible takes over new content but keeps the date it was shown with. With
// the new date T + 30s, b would jump ahead of a.
TEST_F(NotificationSettlerTest, ShownEntryKeepsItsDateAndFollowsTheCandidateOtherwise) {
    showNow({candidate("a", T), candidate("b", T - 1s)}, T);
    AppNotification changed = candidate("b", T + 30s);
    changed.title = "New title";
    changed.action = NotificationAction::summarize("m");
    changed.needsUser = true;
    // True although the same identities are shown, because a change of content also counts.
    EXPECT_TRUE(settler.update({candidate("a", T), changed}, none, T + 30s));

    ASSERT_EQ(shown(settler), (Ids{"a", "b"}));
    const AppNotification& b = settler.settled()[1];
    EXPECT_EQ(b.date, T - 1s);
    EXPECT_EQ(b.title, "New title");
    EXPECT_EQ(b.action, NotificationAction::summarize("m"));
    EXPECT_TRUE(b.needsUser);
}

// The list names "kept" last, yet it stays in front, so newcomers with the same date never push a
// visible entry down. Among themselves, y and x keep the order of the list.
TEST_F(NotificationSettlerTest, EqualDatesKeepKeptEntriesFirstThenArrivalsInCandidateOrder) {
    showNow({candidate("kept", T)}, T);
    std::vector<AppNotification> list{candidate("y", T), candidate("x", T), candidate("kept", T)};
    settler.update(list, none, T + 1s);
    settler.update(list, none, T + 3s);
    EXPECT_EQ(shown(settler), (Ids{"kept", "y", "x"}));
}

TEST_F(NotificationSettlerTest, EmptyUpdateDropsRecordedStateAndStartsOtherClocks) {
    NotificationSubject busyFolder = NotificationSubject::smartFolder("busy");
    std::vector<AppNotification> list{recorded("r", T, NotificationSubject::account("a")),
                                      candidate("plain", T), candidate("held", T, busyFolder)};
    showNow(list, T);
    ASSERT_EQ(settler.settled().size(), 3u);
    settler.update({}, {busyFolder}, T + 5s);
    EXPECT_EQ(shown(settler), (Ids{"plain", "held"}));
    EXPECT_EQ(settler.nextDeadline(), T + 6500ms);
}

// Forgetting skips the removal delay but does not block the identity. Still a candidate at T + 1s,
// "a" waits anew until T + 3s and then lines up behind "b", which was kept.
TEST_F(NotificationSettlerTest, ForgetRemovesAtOnceAndACurrentCandidateWaitsAgain) {
    std::vector<AppNotification> list{candidate("a", T), candidate("b", T)};
    showNow(list, T);
    settler.forget("a");
    EXPECT_EQ(shown(settler), Ids{"b"});
    settler.update(list, none, T + 1s);
    EXPECT_EQ(shown(settler), Ids{"b"});
    EXPECT_EQ(settler.nextDeadline(), T + 3s);
    settler.update(list, none, T + 3s);
    EXPECT_EQ(shown(settler), (Ids{"b", "a"}));
}

TEST_F(NotificationSettlerTest, ForgetErrorsRemovesOnlyDismissibleEntries) {
    std::vector<AppNotification> list{
        candidate("issue", T),
        candidate("error", T, NotificationSubject::app(), AppNotification::Lifetime::dismissible)};
    showNow(list, T);
    // Adds a candidate whose wait has just begun, to show that removing errors leaves pending
    // waits alone.
    settler.update({list[0], list[1], candidate("waiting", T)}, none, T + 1s);
    settler.forgetErrors();
    EXPECT_EQ(shown(settler), Ids{"issue"});
    EXPECT_EQ(settler.nextDeadline(), T + 3s); // "waiting" still waits
}

} // namespace
} // namespace corvane
