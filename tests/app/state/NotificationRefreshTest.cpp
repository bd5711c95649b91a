// The notification pipeline of the application state and the desktop notifications it feeds.
#include "app/actions/FolderAccessActions.h"
#include "app/actions/UserActions.h"
#include "app/platform/FakeDesktopNotifier.h"
#include "app/state/SystemNotifications.h"
#include "app/state/WindowNavigation.h"
#include "core/storage/AccountRepository.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::await;

// Runs the real application state against a fake desktop notifier. Time passes only on the
// fixture's clock, and moving it publishes nothing by itself: a test advances the clock and then
// calls refreshNotifications().
class NotificationRefreshTest : public ::testing::Test {
protected:
    // Sync is paused before the fixture starts, so the launch work already finds it paused. The
    // state is given `system` before start() as well, and `system` itself starts last, once the
    // state it reads is ready.
    NotificationRefreshTest() {
        state().syncStatus().setIsSyncPaused(true);
        state().notifications().setSystemNotifications(&system);
        fixture.start();
        system.start(state());
    }
    // `system` is declared after the fixture and so is destroyed before it. Clearing the pointer
    // keeps the state from holding a dead object while the fixture goes down.
    ~NotificationRefreshTest() override { state().notifications().setSystemNotifications(nullptr); }

    LaunchStatus& state() { return *fixture.state; }
    // The pointer leads into the published list and may dangle after the next publish, so tests
    // look an entry up again after each refresh.
    const AppNotification* shown(const std::string& id) {
        const auto& list = state().notifications().notifications();
        const auto found =
            std::find_if(list.begin(), list.end(), [&](const AppNotification& n) { return n.id == id; });
        return found == list.end() ? nullptr : &*found;
    }
    // The account is stored first so that there is a row to mark. Both writes go to the database
    // only; the awaited reload brings them into the state. Notifications are not refreshed here,
    // so the caller does that at the moment its test needs.
    void signOut(const std::string& accountId) {
        AccountRepository(state().storage().database()->dbPool())
            .upsert(testing::account(accountId, accountId + "@example.com"));
        AccountRepository(state().storage().database()->dbPool())
            .markSignedOut(accountId, fixture.clock.now());
        await(state().snapshotReads().reloadAccounts());
    }

    // The order of these members matters: `system` is built from the notifier and the fixture's
    // clock, so both must come before it.
    testing::StateTestFixture fixture;
    FakeDesktopNotifier notifier;
    SystemNotifications system{notifier, fixture.clock};
};

TEST_F(NotificationRefreshTest, ARecordedErrorAppearsAfterTheSettleDelayAndCanBeDismissed) {
    // The last argument is the key of the report and becomes the id under which the entry is
    // shown.
    state().notifications().postReport("Couldn’t rename Work", "Disk full",
                                       NotificationSubject::smartFolder("work"), std::nullopt,
                                       std::string("rename:work"));
    state().notifications().refreshNotifications();
    EXPECT_EQ(shown("rename:work"), nullptr) << "new entries wait 2 s";
    // 2100 ms is just past the 2 s that a new entry waits. The refresh after it is still needed to
    // publish the entry.
    fixture.clock.advance(2100ms);
    state().notifications().refreshNotifications();
    ASSERT_NE(shown("rename:work"), nullptr);

    state().notifications().dismissNotification(*shown("rename:work"));
    EXPECT_EQ(shown("rename:work"), nullptr) << "dismissing publishes at once";
    // Dismissing also takes the error out of the centre. If it only hid the entry, the next
    // refresh could bring it back from there.
    EXPECT_TRUE(state().notifications().notificationCentre().errors().empty());
}

TEST_F(NotificationRefreshTest, ASignedOutAccountOffersSetUpUntilAClientIsInstalled) {
    signOut("acct");
    // Unlike a posted error, a signed-out account is shown by the first refresh, with no settle
    // delay.
    state().notifications().refreshNotifications();
    const AppNotification* entry = shown("account:acct");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->action->type, NotificationAction::Type::setUpGoogleClient);

    // Without a client id there is nothing to sign in with, so set-up is offered first; once an id
    // is present, the same entry offers to reconnect.
    state().signIn().setOauthClientId(std::string("client-id"));
    state().notifications().refreshNotifications();
    EXPECT_EQ(shown("account:acct")->action->type, NotificationAction::Type::reconnect);
}

// The rule names "acct" and "other", so one syncing Smart Folder makes three subjects busy. The
// sources work this out from the current state when asked, without a refresh.
TEST_F(NotificationRefreshTest, ASmartFolderBeingSyncedIsBusyWithTheAccountsItsRuleNames) {
    MappingRecord mapping =
        testing::mapping("work", testing::labelRule({{"acct", "L1"}, {"other", "L2"}}), "Work");
    state().smartFolders().setMappings({mapping});
    state().syncStatus().setSyncingMappingIds({"work"});
    const auto busy = state().notifications().sources().busySubjects();
    EXPECT_TRUE(busy.contains(NotificationSubject::smartFolder("work")));
    EXPECT_TRUE(busy.contains(NotificationSubject::account("acct")));
    EXPECT_TRUE(busy.contains(NotificationSubject::account("other")));
}

TEST_F(NotificationRefreshTest, DesktopNotificationsWaitForTheStartHoldThenPostTheFixOnce) {
    // The entry is published inside the application during the start hold; only the desktop copy
    // is held back.
    signOut("acct");
    state().notifications().refreshNotifications();
    EXPECT_TRUE(notifier.posted.empty()) << "nothing in the first five seconds";

    // Exactly five seconds is enough to end the hold. Posting goes through an asynchronous
    // connect, which is why the test waits instead of checking at once.
    fixture.clock.advance(5s);
    state().notifications().refreshNotifications();
    ASSERT_TRUE(testing::waitUntil([&] { return !notifier.posted.empty(); }));
    EXPECT_EQ(notifier.posted.front().id, "account:acct");
    EXPECT_EQ(notifier.posted.front().title, "Signed out of acct@example.com");
    EXPECT_EQ(notifier.posted.front().fixTitle, std::optional<std::string>("Set Up Google Client…"));

    state().notifications().refreshNotifications();
    // Lets queued work run first, so that a second post would have arrived before the count is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier.posted.size(), 1u) << "posted once while it stays";
    EXPECT_EQ(notifier.connectCalls, 1);

    // A click shows the entry's subject; the fix button also runs the fix.
    WindowNavigation navigation;
    // The state keeps a pointer to this local object, so it must be detached again before the test
    // returns, as happens further down.
    state().desktop().attachWindows(nullptr, &navigation);
    // "default" is a click on the notification itself: it selects the account but opens no
    // settings section. "fix" is the button, and it runs the action only while its entry is still
    // listed.
    notifier.invoke("account:acct", "default");
    EXPECT_EQ(navigation.requestedAccountId(), std::optional<std::string>("acct"));
    EXPECT_FALSE(navigation.requestedSettingsSection().has_value());
    notifier.invoke("gone", "fix");
    EXPECT_FALSE(navigation.requestedSettingsSection().has_value())
        << "an entry no longer listed runs nothing";
    notifier.invoke("account:acct", "fix");
    EXPECT_EQ(navigation.requestedSettingsSection(),
              std::optional<SettingsSection>(SettingsSection::googleOAuth));
    state().desktop().attachWindows(nullptr, nullptr);

    // Signed in again: withdrawn.
    AccountRepository(state().storage().database()->dbPool())
        .upsert(testing::account("acct", "acct@example.com"));
    // The reload puts the signed-in account into the state, and the refresh then finds the entry
    // gone and withdraws it from the desktop under the same id.
    await(state().snapshotReads().reloadAccounts());
    state().notifications().refreshNotifications();
    EXPECT_EQ(notifier.withdrawn, std::vector<std::string>{"account:acct"});
}

TEST_F(NotificationRefreshTest, WithoutANotificationServerNothingIsPosted) {
    notifier.available = false;
    // The start hold is over before the sign-out, so the missing server is the only reason left
    // for posting nothing.
    fixture.clock.advance(5s);
    signOut("acct");
    state().notifications().refreshNotifications();
    // Waiting for the connect attempt gives the next check its meaning: before it, an empty list
    // could just mean that nothing had been tried yet.
    EXPECT_TRUE(testing::waitUntil([&] { return notifier.connectCalls == 1; }));
    EXPECT_TRUE(notifier.posted.empty());
}

TEST_F(NotificationRefreshTest, WithoutANotificationServerItAsksAgainLater) {
    // A login launch can start before the notification daemon owns its name.
    notifier.available = false;
    fixture.clock.advance(5s);
    signOut("acct");
    state().notifications().refreshNotifications();
    ASSERT_TRUE(testing::waitUntil([&] { return notifier.connectCalls == 1; }));
    // The clock has not moved since the failed attempt, so this refresh falls inside the retry
    // interval and must not connect again.
    state().notifications().refreshNotifications();
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier.connectCalls, 1) << "not asked again at once";

    notifier.available = true;
    // The interval runs on the fake clock, while the 3 s below are a real-time limit on waiting
    // for the asynchronous post.
    fixture.clock.advance(SystemNotifications::serverRetryInterval);
    state().notifications().refreshNotifications();
    ASSERT_TRUE(testing::waitUntil([&] { return !notifier.posted.empty(); }, 3s))
        << "asked again after the interval, and what waited is posted";
    EXPECT_EQ(notifier.connectCalls, 2);
    EXPECT_EQ(notifier.posted.front().id, "account:acct");
}

// Smart Folders are grouped by output folder: "z" and "a" share one and make a single issue, and
// "m" makes its own. "f" writes to the same shared folder but is not marked as needing access, so
// it belongs to no group.
TEST_F(NotificationRefreshTest, SmartFoldersWaitingForAccessMakeOneIssuePerPendingRequest) {
    const auto inFolder = [&](const std::string& id, const std::string& name, const std::string& folder) {
        MappingRecord mapping = testing::mapping(id, testing::labelRule({{"acct", "L1"}}), name);
        mapping.outputPath = (fixture.folder.path() / folder).string();
        return mapping;
    };
    state().smartFolders().setMappings({inFolder("z", "zeta", "Shared"), inFolder("m", "Mail", "Mail"),
                                        inFolder("a", "Alpha", "Shared"), inFolder("f", "Fine", "Shared")});
    state().outputFolders().setOutputFolderAccessNeededMappingIds({"z", "m", "a"});

    std::vector<std::string> titles;
    std::vector<std::vector<std::string>> issueGroups;
    for (const auto& issue : state().notifications().sources().syncIssues()) {
        titles.push_back(issue.title);
        issueGroups.push_back(issue.kind.mappingIds);
    }
    EXPECT_EQ(titles,
              (std::vector<std::string>{
                  "Corvane can\u2019t read or write \u201cShared\u201d: check the folder\u2019s permissions",
                  "Corvane can\u2019t read or write \u201cMail\u201d: check the folder\u2019s permissions"}));
    // The groups are compared as nested lists, so the order of the requests and of the ids within
    // each must match as well, not just the membership.
    std::vector<std::vector<std::string>> requestGroups;
    for (const auto& request : folderAccess(state()).pendingRequests()) {
        auto& ids = requestGroups.emplace_back();
        for (const auto& mapping : request.mappings) {
            ids.push_back(mapping.id);
        }
    }
    EXPECT_EQ(issueGroups, requestGroups) << "the issues group Smart Folders as the requests do";
}

TEST_F(NotificationRefreshTest, WithdrawingAccessRequestsRemovesThemAtOnce) {
    MappingRecord mapping = testing::mapping("work", testing::labelRule({{"acct", "L1"}}), "Work");
    mapping.outputPath = (fixture.folder.path() / "Work").string();
    state().smartFolders().setMappings({mapping});
    state().outputFolders().setOutputFolderAccessNeededMappingIds({"work"});
    state().notifications().refreshNotifications();
    // Access entries wait out the same settle delay, so the entry has to be published first for
    // its removal to prove anything.
    fixture.clock.advance(2100ms);
    state().notifications().refreshNotifications();
    ASSERT_NE(shown("access:work"), nullptr);

    // The need is cleared before the withdrawal, so the sources no longer name this Smart Folder.
    // The entry then goes without a call to refreshNotifications().
    state().outputFolders().setOutputFolderAccessNeededMappingIds({});
    state().notifications().withdrawAccessRequests({"work"});
    EXPECT_EQ(shown("access:work"), nullptr);
}

} // namespace
} // namespace corvane
