/*
 * Pins down what a sync issue derives from its kind: identity, state text, action, subject,
 * mapping ids and flags. A table gives the expected values, and each row is checked twice, first
 * on the issue's own members and then on the notification built from it. The issue stores just its
 * kind, title and detail, so the notification has to get everything else from the kind and from
 * the time it is given.
 */
#include "core/notify/SyncIssue.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// needsAccess appears twice because it takes a list. The first id of {"m2", "m1"} supplies subject
// and mapping id, and an empty list leaves the app as subject and no mapping id.
TEST(SyncIssue, MembersFollowFromTheKind) {
    using A = NotificationAction;
    using K = SyncIssue::Kind;
    using S = NotificationSubject;
    struct Case {
        K kind;
        // A view is enough, since the rows use string literals that outlive the table. The
        // notification owns its text, so the comparison below converts this to a string.
        std::string_view folderState;
        // Absent when nothing is offered to the user, as for syncFailed.
        std::optional<A> action;
        S subject;
        std::optional<std::string> mappingId;
        std::vector<std::string> mappingIds;
        // Reappears in the notification as the flag that says the user is needed: signing in,
        // granting access or finding a missing folder.
        bool blocksSyncing;
        bool isAccessRequest;
        bool isRecordedState;
    };
    // clang-format off
    const Case cases[] = {
        // kind, folderState, action, subject, mappingId, mappingIds, blocksSyncing, isAccessRequest, isRecordedState
        {K::signInAgain("acc"), "Signed out", A::reconnect("acc"), S::account("acc"), std::nullopt, {},
         true, false, true},
        {K::needsAccess({"m2", "m1"}), "Needs access", A::retryAccess({"m2", "m1"}), S::smartFolder("m2"), "m2",
         {"m2", "m1"}, true, true, false},
        {K::needsAccess({}), "Needs access", A::retryAccess({}), S::app(), std::nullopt, {},
         true, true, false},
        {K::folderMissing("m"), "Folder missing", A::locateFolder("m"), S::smartFolder("m"), "m", {"m"},
         true, false, false},
        {K::labelGone("m"), "Label gone", A::editSmartFolder("m"), S::smartFolder("m"), "m", {"m"},
         false, false, false},
        {K::syncFailed("m"), "Couldn\u2019t sync", std::nullopt, S::smartFolder("m"), "m", {"m"},
         false, false, false},
        {K::noFolder("m"), "No folder", A::editSmartFolder("m"), S::smartFolder("m"), "m", {"m"},
         false, false, false},
        {K::summariesFailed("m"), "Couldn\u2019t summarise", A::summarize("m"), S::smartFolder("m"), "m", {"m"},
         false, false, false},
    };
    // clang-format on
    const auto since = std::chrono::system_clock::time_point{1'700'000'000s};
    for (const Case& c : cases) {
        const SyncIssue issue{c.kind, "Title", "Detail"};
        // The rows share the same assertions, so the identity is added to a failure message to
        // tell which row it came from.
        SCOPED_TRACE(issue.id());
        EXPECT_EQ(issue.folderState(), c.folderState);
        EXPECT_EQ(issue.action(), c.action);
        EXPECT_EQ(issue.subject(), c.subject);
        EXPECT_EQ(issue.mappingId(), c.mappingId);
        EXPECT_EQ(issue.mappingIds(), c.mappingIds);
        EXPECT_EQ(issue.blocksSyncing(), c.blocksSyncing);
        EXPECT_EQ(issue.isAccessRequest(), c.isAccessRequest);
        EXPECT_EQ(issue.isRecordedState(), c.isRecordedState);

        // The notification carries exactly these, dated with the given time and lasting until resolved.
        EXPECT_EQ(issue.notification(since),
                  AppNotification(issue.id(), "Title", "Detail", c.subject, c.action, since,
                                  AppNotification::Lifetime::untilResolved, c.blocksSyncing,
                                  c.isAccessRequest, c.mappingIds, std::string(c.folderState),
                                  c.isRecordedState));
    }
}

// A missing detail must not turn into an empty string, which would compare as a present value. The
// time does not matter here, so a default time point is passed.
TEST(SyncIssue, NotificationKeepsAnAbsentDetailAbsent) {
    const SyncIssue issue{SyncIssue::Kind::labelGone("m"), "The Gmail label for Receipts is gone",
                          std::nullopt};
    const AppNotification entry = issue.notification({});
    EXPECT_EQ(entry.title, "The Gmail label for Receipts is gone");
    EXPECT_EQ(entry.detail, std::nullopt);
    EXPECT_EQ(entry.id, "label:m");
}

} // namespace
} // namespace corvane
