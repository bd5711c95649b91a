/*
 * Checks the values that notifications are made of: entries with their subjects and actions, the
 * menu bar status computed from a list of entries, and the texts of the application's errors.
 * There is no shared state and no order of calls; each test builds values and compares what they
 * derive. Much of the weight lies on identity and equality, because lists and sets of entries are
 * matched by them.
 */
#include "core/notify/AppNotification.h"
#include "core/notify/CorvaneAppError.h"
#include "core/notify/LogRedaction.h"
#include "core/notify/MenuBarStatus.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace corvane {
namespace {

using std::chrono::system_clock;

// Varies only the two parts that matter for the mapping ids. An absent list asks the entry to
// derive them from the subject, while an empty list is a value in its own right.
AppNotification entryAbout(NotificationSubject subject, std::optional<std::vector<std::string>> mappingIds) {
    return AppNotification("id", "Title", std::nullopt, std::move(subject), std::nullopt,
                           system_clock::time_point{}, AppNotification::Lifetime::dismissible, false, false,
                           std::move(mappingIds), std::nullopt, false);
}

TEST(AppNotification, MappingIdsDefaultToTheSmartFolderSubject) {
    EXPECT_EQ(entryAbout(NotificationSubject::smartFolder("m"), std::nullopt).mappingIds,
              std::vector<std::string>{"m"});
    EXPECT_TRUE(entryAbout(NotificationSubject::account("a"), std::nullopt).mappingIds.empty());
    EXPECT_TRUE(entryAbout(NotificationSubject::app(), std::nullopt).mappingIds.empty());
    // An explicit empty list is kept, even though the smart folder subject would otherwise supply
    // "m".
    EXPECT_TRUE(
        entryAbout(NotificationSubject::smartFolder("m"), std::vector<std::string>{}).mappingIds.empty());
}

// Parts are joined with colons and not escaped. An account id "a:1" gives "error:account:a:1:T",
// so identities can be compared but not split back into their parts.
TEST(AppNotification, DefaultIdJoinsPrefixSubjectAndTitleUnescaped) {
    EXPECT_EQ(AppNotification::defaultId("Couldn’t save: x", NotificationSubject::app()),
              "error:Couldn’t save: x");
    EXPECT_EQ(AppNotification::defaultId("T", NotificationSubject::account("a:1")), "error:account:a:1:T");
    EXPECT_EQ(AppNotification::defaultId("T", NotificationSubject::smartFolder("m")), "error:folder:m:T");
}

// Alters one field at a time on copies of the same entry. A date that differs by a single
// nanosecond is enough to make two entries unequal.
TEST(AppNotification, EqualityComparesEveryField) {
    AppNotification a = entryAbout(NotificationSubject::app(), std::nullopt);
    AppNotification later = a;
    later.date += std::chrono::nanoseconds(1);
    AppNotification recorded = a;
    recorded.isRecordedState = true;
    EXPECT_EQ(a, entryAbout(NotificationSubject::app(), std::nullopt));
    EXPECT_NE(a, later);
    EXPECT_NE(a, recorded);
    EXPECT_TRUE(a.isDismissible());
}

// The kind takes part in equality, so "x" as an account and "x" as a smart folder remain two
// members. Together with the app subject that makes three.
TEST(NotificationSubject, AccountAndSmartFolderWithOneIdAreDifferent) {
    std::unordered_set<NotificationSubject> subjects{
        NotificationSubject::account("x"), NotificationSubject::smartFolder("x"), NotificationSubject::app()};
    EXPECT_EQ(subjects.size(), 3u);
    EXPECT_TRUE(subjects.contains(NotificationSubject::smartFolder("x")));
}

TEST(NotificationAction, TitlesAndEquality) {
    EXPECT_EQ(NotificationAction::reconnect("a").title(), "Reconnect…");
    EXPECT_EQ(NotificationAction::retryAccess({"a"}).title(), "Try Again");
    // Retrying access has a second choice, picking the folder by hand, and it applies to the first
    // id in the list. An empty list has no first id, so it offers no alternative.
    EXPECT_EQ(NotificationAction::retryAccess({"a", "b"}).alternative(),
              NotificationAction::chooseFolder("a"));
    EXPECT_FALSE(NotificationAction::retryAccess({}).alternative());
    EXPECT_FALSE(NotificationAction::reconnect("a").alternative());
    EXPECT_EQ(NotificationAction::locateFolder("m").title(), "Choose Folder…");
    EXPECT_EQ(NotificationAction::chooseFolder("m").title(), "Choose Folder…");
    EXPECT_EQ(NotificationAction::editSmartFolder("m").title(), "Edit Smart Folder…");
    EXPECT_EQ(NotificationAction::summarize("m").title(), "Try Again");
    EXPECT_EQ(NotificationAction::setUpGoogleClient().title(), "Set Up Google Client…");

    // These two share the title "Choose Folder…" but are different actions, so titles must not be
    // used to tell actions apart. The order of the ids counts as well.
    EXPECT_NE(NotificationAction::locateFolder("m"), NotificationAction::chooseFolder("m"));
    EXPECT_NE(NotificationAction::retryAccess({"a", "b"}), NotificationAction::retryAccess({"b", "a"}));
    EXPECT_EQ(NotificationAction::retryAccess({"a", "b"}), NotificationAction::retryAccess({"a", "b"}));
}

// Readiness comes first: while not ready, five entries give neither badge nor title. Pausing is
// shown even then. When ready, entries win the badge over pausing, yet the spoken label still
// mentions both, as in the row with three entries.
TEST(MenuBarStatus, BadgeTitleAndLabel) {
    struct Case {
        bool isReady;
        bool isPaused;
        std::size_t entries;
        MenuBarStatus::Badge badge;
        // Absent when there is nothing to announce; this differs from an empty title.
        std::optional<std::string> title;
        std::string label;
    };
    using Badge = MenuBarStatus::Badge;
    const Case cases[] = {
        {true, false, 0, Badge::none, std::nullopt, "Corvane"},
        {false, false, 5, Badge::none, std::nullopt, "Corvane"},
        {false, true, 5, Badge::paused, std::nullopt, "Corvane, syncing paused"},
        {true, false, 1, Badge::attention, "1 thing needs you", "Corvane, 1 thing needs you"},
        {true, false, 2, Badge::attention, "2 things need you", "Corvane, 2 things need you"},
        {true, false, 21, Badge::attention, "21 things need you", "Corvane, 21 things need you"},
        {true, true, 3, Badge::attention, "3 things need you", "Corvane, 3 things need you, syncing paused"},
    };
    for (const Case& c : cases) {
        // The entries are default-constructed because only their number matters: one gives "1
        // thing needs you", two or more the plural form.
        MenuBarStatus status(c.isReady, c.isPaused, std::vector<AppNotification>(c.entries));
        EXPECT_EQ(status.badge(), c.badge) << c.label;
        EXPECT_EQ(status.attentionTitle(), c.title) << c.label;
        EXPECT_EQ(status.accessibilityLabel(), c.label);
    }
}

TEST(CorvaneAppError, DescriptionsAreTheUserFacingTexts) {
    EXPECT_STREQ(CorvaneAppError::wrongGoogleAccount("a@example.com", "b@example.com").what(),
                 "You signed in as b@example.com. Sign in as a@example.com to reconnect it.");
    EXPECT_STREQ(CorvaneAppError::databaseUnavailable().what(),
                 "Corvane\u2019s storage isn\u2019t ready yet. Try again in a moment.");
    EXPECT_STREQ(CorvaneAppError::noAccountAvailable().what(), "No account is available.");
    EXPECT_STREQ(CorvaneAppError::noMappingAvailable().what(), "No Smart Folder is available.");
    EXPECT_STREQ(CorvaneAppError::noMessagesAvailable().what(), "No messages have synced yet.");
    EXPECT_STREQ(CorvaneAppError::mappingNameUnavailable().what(), "Enter a name for the Smart Folder.");
    EXPECT_STREQ(CorvaneAppError::oauthClientNotSet().what(),
                 "Set up your Google OAuth client in Settings \u2192 Google OAuth first.");
    // Loggable, so its text reaches the redacted form once scrubbed.
    EXPECT_EQ(LogRedaction::describe(CorvaneAppError::wrongGoogleAccount("a@example.com", "b@example.com")),
              "You signed in as b…@example.com. Sign in as a…@example.com to reconnect it.");
}

} // namespace
} // namespace corvane
