#include "app/state/SyncController.h"
#include "core/auth/GoogleOAuthConfiguration.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/support/HeldPipe.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <QSignalSpy>

#include <algorithm>
#include <fstream>
#include <vector>

namespace corvane::testing {
namespace {

LabelRecord label(const std::string& accountId, const std::string& labelId,
                  const std::string& type = "user") {
    return {accountId, labelId, labelId, type, std::nullopt};
}

TEST(LaunchStatusPublishing, EqualValuesStaySilentAndChangesNotifyOnce) {
    StateTestFixture fixture;
    auto& state = *fixture.state;
    QSignalSpy accounts(&state.accounts(), &Accounts::accountsChanged);
    QSignalSpy syncing(&state.syncStatus(), &SyncStatus::syncingMappingIdsChanged);

    state.accounts().setAccounts({account("a")});
    state.accounts().setAccounts({account("a")});
    state.syncStatus().setSyncingMappingIds({"m"});
    state.syncStatus().setSyncingMappingIds({"m"});
    EXPECT_EQ(accounts.count(), 1);
    EXPECT_EQ(syncing.count(), 1);

    // A field-wise difference is a change.
    auto renamed = account("a");
    renamed.email = "other@example.com";
    state.accounts().setAccounts({renamed});
    EXPECT_EQ(accounts.count(), 2);
}

TEST(LaunchStatusPublishing, InPlaceEditsAndStorageAssignmentsAlwaysNotify) {
    StateTestFixture fixture;
    auto& state = *fixture.state;
    QSignalSpy syncing(&state.syncStatus(), &SyncStatus::syncingMappingIdsChanged);
    QSignalSpy centre(&state.notifications(), &Notifications::notificationCentreChanged);
    QSignalSpy database(&state.storage(), &StorageState::databaseChanged);
    QSignalSpy paths(&state.storage(), &StorageState::storagePathsChanged);

    state.syncStatus().editSyncingMappingIds([](auto& ids) { ids.insert("m"); });
    state.syncStatus().editSyncingMappingIds([](auto& ids) { ids.insert("m"); });
    state.notifications().dismissReport("nothing-reported");
    state.storage().setDatabase(nullptr);
    state.storage().setDatabase(nullptr);
    state.storage().setStoragePaths(std::nullopt);

    EXPECT_EQ(syncing.count(), 2);
    EXPECT_EQ(centre.count(), 1);
    EXPECT_EQ(database.count(), 2);
    EXPECT_EQ(paths.count(), 1);
}

TEST(LaunchStatusPublishing, StartsFromTheStoredSyncDefaults) {
    QSettings stored(QSettings::IniFormat, QSettings::UserScope, AppSettings::organisationName,
                     AppSettings::applicationName);
    stored.clear();
    {
        StateTestFixture fixture;
        EXPECT_FALSE(fixture.state->syncStatus().isSyncPaused());
        EXPECT_EQ(fixture.state->syncStatus().lastSyncAt(), std::nullopt);
    }
    stored.setValue("syncPaused", true);
    stored.setValue("lastSyncAt", "not a date");
    stored.sync();
    {
        StateTestFixture fixture;
        EXPECT_TRUE(fixture.state->syncStatus().isSyncPaused());
        EXPECT_EQ(fixture.state->syncStatus().lastSyncAt(), std::nullopt);
    }
    const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'123));
    AppSettings().setLastSyncAt(when);
    {
        StateTestFixture fixture;
        EXPECT_EQ(fixture.state->syncStatus().lastSyncAt(), when);
    }
    stored.clear();
}

TEST(LaunchStatusAccounts, AConnectedAccountReplacesItsEntryKeepsTheOrderAndOnlyItsLabels) {
    StateTestFixture fixture;
    auto& state = *fixture.state;
    state.accounts().setAccounts({account("b", "b@example.com"), account("c", "c@example.com")});
    state.accounts().setLabelsByAccount({{"b", {label("b", "Old")}}, {"c", {label("c", "Kept")}}});

    auto reconnected = account("b", "b@example.com");
    reconnected.updatedAt = 200;
    state.snapshotReads().insertConnectedAccount(reconnected,
                                                 {label("b", "Zed"), label("b", "INBOX", "system")});
    state.snapshotReads().insertConnectedAccount(account("a", "a@example.com"), {});

    ASSERT_EQ(state.accounts().accounts().size(), 3u);
    EXPECT_EQ(state.accounts().accounts()[0].id, "a");
    EXPECT_EQ(state.accounts().accounts()[1], reconnected);
    EXPECT_EQ(state.accounts().accounts()[2].id, "c");
    EXPECT_EQ(state.accounts().labelsByAccount().at("b"),
              (std::vector{label("b", "INBOX", "system"), label("b", "Zed")}));
    EXPECT_EQ(state.accounts().labelsByAccount().at("c"), std::vector{label("c", "Kept")});
    EXPECT_EQ(state.snapshotReads().accountsReadApplied(), state.snapshotReads().accountsReadsStarted());
}

TEST(LaunchStatusAccounts, AnAccountReadBegunBeforeAConnectionCannotTakeItBack) {
    StateTestFixture fixture;
    auto& state = *fixture.state;
    // A snapshot read drew the latest token before it read ...
    const std::int64_t staleToken = state.snapshotReads().accountsReadsStarted();
    state.snapshotReads().insertConnectedAccount(account("new"), {});

    // ... and finishes after the connection was published: its accounts are dropped, the rest is not.
    AppSnapshot late;
    late.mappings = {mapping("m", "[]")};
    state.snapshotReads().apply(late, staleToken);

    ASSERT_EQ(state.accounts().accounts().size(), 1u);
    EXPECT_EQ(state.accounts().accounts()[0].id, "new");
    EXPECT_EQ(state.smartFolders().mappings().size(), 1u);
}

TEST(LaunchStatusAccounts, SignedOutAccountsNeedReconnectingUntilSignedInAgain) {
    StateTestFixture fixture;
    auto& state = *fixture.state;
    auto signedOut = account("a");
    signedOut.signedOutAt = 150;
    state.snapshotReads().insertConnectedAccount(signedOut, {});
    EXPECT_EQ(state.signIn().accountsNeedingReconnect(), std::set<std::string>{"a"});

    state.snapshotReads().insertConnectedAccount(account("a"), {});
    EXPECT_TRUE(state.signIn().accountsNeedingReconnect().empty());
}

TEST(LaunchStatusOAuthClient, OnlyAnInstalledDesktopClientGivesAnId) {
    StateTestFixture fixture;
    auto& state = *fixture.state;
    const StoragePaths paths{fixture.root()};
    paths.ensureExists();
    const auto write = [&](const std::string& content) {
        std::ofstream(GoogleOAuthConfiguration::clientFileURL(paths)) << content;
    };

    await(state.signIn().refreshOAuthClientId(paths));
    EXPECT_EQ(state.signIn().oauthClientId(), std::nullopt);

    write(R"({"installed":{"client_id":"desktop-id","client_secret":"s"}})");
    await(state.signIn().refreshOAuthClientId(paths));
    EXPECT_EQ(state.signIn().oauthClientId(), "desktop-id");

    for (const std::string& broken :
         {std::string("{not json"), std::string(R"({"web":{"client_id":"w","client_secret":"s"}})")}) {
        write(broken);
        await(state.signIn().refreshOAuthClientId(paths));
        EXPECT_EQ(state.signIn().oauthClientId(), std::nullopt) << broken;
    }
    EXPECT_TRUE(state.notifications().notificationCentre().errors().empty());
}

TEST(LaunchStatusOAuthClient, TheClientFileIsReadOnAWorker) {
    StateTestFixture fixture;
    auto& state = *fixture.state;
    const StoragePaths paths{fixture.root()};
    paths.ensureExists();
    HeldPipe client(GoogleOAuthConfiguration::clientFileURL(paths),
                    R"({"installed":{"client_id":"desktop-id","client_secret":"s"}})");
    auto refreshing = state.signIn().refreshOAuthClientId(paths);
    client.release();
    await(std::move(refreshing));
    EXPECT_FALSE(client.heldItsReader()) << "the GUI thread read the client file";
    EXPECT_EQ(state.signIn().oauthClientId(), "desktop-id");
}

TEST(LaunchStatusOAuthClient, StartUpPublishesTheClientWithTheStorage) {
    StateTestFixture fixture;
    const StoragePaths paths{fixture.root()};
    paths.ensureExists();
    std::ofstream(GoogleOAuthConfiguration::clientFileURL(paths))
        << R"({"installed":{"client_id":"desktop-id","client_secret":"s"}})";
    auto& state = *fixture.state;
    // Whoever sees the storage ready sees the installed client, never "none" first.
    std::vector<std::optional<std::string>> seenWhenReady;
    QObject::connect(&state.storage(), &StorageState::storagePhaseChanged, [&] {
        if (state.storage().storagePhase().isReady()) {
            seenWhenReady.push_back(state.signIn().oauthClientId());
        }
    });
    fixture.start();
    ASSERT_FALSE(seenWhenReady.empty());
    EXPECT_EQ(seenWhenReady.front(), "desktop-id");
}

TEST(LaunchStatusNotifications, ABurstOfChangesRebuildsTheListOnceAfterwards) {
    StateTestFixture fixture;
    auto& state = *fixture.state;
    QCoreApplication::processEvents();
    QSignalSpy published(&state.notifications(), &Notifications::notificationsChanged);

    state.syncStatus().setSyncingMappingIds({"m"});
    state.outputFolders().editMissingOutputFolderMappingIds([](auto& ids) { ids.insert("m"); });
    state.notifications().postReport("Something failed", "detail", NotificationSubject::app(), std::nullopt,
                                     std::string("key"));
    EXPECT_EQ(published.count(), 0);
    QCoreApplication::processEvents();
    // The error shows once it has settled.
    fixture.clock.advance(std::chrono::seconds(3));
    state.notifications().refreshNotifications();
    EXPECT_EQ(published.count(), 1);
    ASSERT_EQ(state.notifications().notifications().size(), 1u);
    EXPECT_EQ(state.notifications().notifications()[0].id, "key");
}

// The queued calls the event loop delivers, by receiver.
class QueuedCalls final : public QObject {
public:
    QueuedCalls() { QCoreApplication::instance()->installEventFilter(this); }
    std::vector<const QObject*> receivers;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) {
            receivers.push_back(receiver);
        }
        return false;
    }
};

TEST(LaunchStatusNotifications, APendingRebuildDoesNothingOnceTheStateIsGone) {
    QueuedCalls calls;
    const QObject* gone = nullptr;
    {
        StateTestFixture fixture;
        QCoreApplication::processEvents();
        // Alive, a change reaches the notifications again as one queued rebuild.
        calls.receivers.clear();
        fixture.state->syncStatus().setIsOffline(true);
        QCoreApplication::processEvents();
        const QObject* notifications = &fixture.state->notifications();
        ASSERT_GE(std::count(calls.receivers.begin(), calls.receivers.end(), notifications), 1);

        calls.receivers.clear();
        fixture.state->syncStatus().setIsOffline(false);
        gone = notifications;
        fixture.state.reset();
    }
    // The queued rebuild of the destroyed state's notifications never runs (the sanitizer build also
    // catches a use).
    QCoreApplication::processEvents();
    EXPECT_EQ(std::count(calls.receivers.begin(), calls.receivers.end(), gone), 0);
}

} // namespace
} // namespace corvane::testing
