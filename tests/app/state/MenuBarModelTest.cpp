/*
 * Checks what MenuBarModel puts in a snapshot and when it publishes a new one. A change in the
 * state makes the model ask its scheduler for a rebuild; here the scheduler only stores the work,
 * and runPending() moves the fake clock to the due time and runs it. Tests set the starting state
 * before they construct the model, because construction takes the first snapshot and later delays
 * count from it.
 */
#include "app/state/MenuBarModel.h"

#include "app/state/LaunchStatus.h"
#include "app/state/StoragePhase.h"
#include "core/notify/AppNotification.h"
#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace corvane {
namespace {

using namespace std::chrono;
using testing::StateTestFixture;

AppNotification notification(const std::string& id) {
    AppNotification entry;
    entry.id = id;
    entry.title = "Reconnect " + id;
    return entry;
}

MappingRecord smartFolder(const std::string& id) {
    MappingRecord mapping;
    mapping.id = id;
    mapping.ruleJSON = "[]";
    return mapping;
}

// Rebuilds wait in a list with their delay; the test runs them, moving the clock to their time.
class MenuBarModelTest : public ::testing::Test {
protected:
    // `due` is a point on the fake clock, fixed when the work is asked for, so advancing the clock
    // later does not push it back.
    struct Pending {
        system_clock::time_point due;
        std::function<void()> work;
    };

    // The returned function holds `this`. The models are locals of the test bodies, so they are
    // gone before the lists they write to.
    MenuBarModel::Scheduler scheduler() {
        return [this](milliseconds delay, std::function<void()> work) {
            pending.push_back({fixture.clock.now() + delay, std::move(work)});
            delays.push_back(delay);
        };
    }

    // Runs the work in the order it was asked for until none is left, including work that a
    // rebuild adds. Each entry is moved out and erased before it runs, since a push during the run
    // could move the vector's elements. The clock only goes forward: overdue work runs at the
    // present time.
    void runPending() {
        while (!pending.empty()) {
            Pending next = std::move(pending.front());
            pending.erase(pending.begin());
            if (next.due > fixture.clock.now()) {
                fixture.clock.set(next.due);
            }
            next.work();
        }
    }

    StateTestFixture fixture;
    std::vector<Pending> pending;
    // Not cleared when pending work runs, so back() is the delay of the latest request.
    std::vector<milliseconds> delays;
    CaptionCalendar calendar{"en_GB", "UTC"};
};

TEST_F(MenuBarModelTest, ShowsNothingUntilStorageIsReady) {
    LaunchStatus& state = *fixture.state;
    state.smartFolders().setMappings({smartFolder("m")});
    state.notifications().setNotifications({notification("a"), notification("b")});
    state.syncStatus().setIsSyncPaused(true);
    // The paused badge shows in both phases while notifications, captions and the attention count
    // stay empty: the pause is taken from the state whether or not storage is ready.
    for (const StoragePhase& phase : {StoragePhase::preparing(), StoragePhase::failed("disk full")}) {
        state.storage().setStoragePhase(phase);
        const auto snapshot = MenuBarModel::makeSnapshot(state, calendar);
        EXPECT_TRUE(snapshot.notifications.empty());
        EXPECT_FALSE(snapshot.captions);
        EXPECT_EQ(snapshot.status.attentionCount, 0);
        EXPECT_EQ(snapshot.status.badge(), MenuBarStatus::Badge::paused);
    }
    state.storage().setStoragePhase(StoragePhase::ready());
    const auto ready = MenuBarModel::makeSnapshot(state, calendar);
    EXPECT_EQ(ready.notifications.size(), 2u);
    EXPECT_EQ(ready.status.attentionCount, 2);
    EXPECT_EQ(ready.captions, MenuBarCaptions{"Paused"});
}

TEST_F(MenuBarModelTest, GathersChangesWithinASecondIntoOneRebuild) {
    LaunchStatus& state = *fixture.state;
    state.storage().setStoragePhase(StoragePhase::ready());
    MenuBarModel model(state, scheduler(), calendar);
    QSignalSpy published(&model, &MenuBarModel::snapshotChanged);

    // Twenty changes within half a second of the first rebuild: one rebuild, a second after it.
    for (int index = 0; index < 20; ++index) {
        // The first change comes 25 ms after construction, so its rebuild is put off by 1000 - 25
        // = 975 ms. The other 19 find a rebuild already waiting and add none.
        fixture.clock.advance(25ms);
        std::vector<AppNotification> list;
        for (int each = 0; each <= index; ++each) {
            list.push_back(notification(std::to_string(each)));
        }
        state.notifications().setNotifications(list);
    }
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(delays.back(), 975ms);
    // Twenty steps of 25 ms make 500 ms, which gives back the time of construction.
    const auto created = fixture.clock.now() - 500ms;
    runPending();
    EXPECT_EQ(fixture.clock.now(), created + 1s);
    EXPECT_EQ(published.count(), 1);
    // The rebuild reads the state when it runs, not when it was asked for, so it shows the last
    // list with all twenty entries.
    EXPECT_EQ(model.snapshot().notifications.size(), 20u);

    // Two quiet seconds later a change applies without delay.
    fixture.clock.advance(2s);
    state.syncStatus().setIsSyncPaused(true);
    // Even with no delay the rebuild goes through the scheduler; it does not run inside the
    // setter.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(delays.back(), 0ms);
    runPending();
    EXPECT_EQ(published.count(), 2);
    EXPECT_TRUE(model.snapshot().status.isPaused);
}

TEST_F(MenuBarModelTest, AnEqualSnapshotIsNotPublished) {
    LaunchStatus& state = *fixture.state;
    state.storage().setStoragePhase(StoragePhase::ready());
    state.notifications().setNotifications({notification("a")});
    MenuBarModel model(state, scheduler(), calendar);
    QSignalSpy published(&model, &MenuBarModel::snapshotChanged);

    // Read by the snapshot but unchanged in what it shows.
    fixture.clock.advance(5s);
    // The account change may cause a rebuild, but its result equals the current snapshot, so no
    // signal follows. The edit below that alters nothing ends the same way.
    AccountRecord account;
    account.id = "x@example.com";
    state.accounts().setAccounts({account});
    runPending();
    state.notifications().editNotifications([](auto&) {});
    runPending();
    EXPECT_EQ(published.count(), 0);

    // The list still has one entry, so this passes only if snapshots are compared by content and
    // not by count.
    state.notifications().setNotifications({notification("b")});
    runPending();
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(model.snapshot().notifications.front().id, "b");
}

TEST_F(MenuBarModelTest, StartsFromTheStateAsItIsAndIgnoresWhatItDoesNotShow) {
    LaunchStatus& state = *fixture.state;
    state.storage().setStoragePhase(StoragePhase::ready());
    state.syncStatus().setIsSyncPaused(true);
    MenuBarModel model(state, scheduler(), calendar);
    // The model has the pause at once, without a scheduled rebuild. The empty list below then
    // shows that download and sign-in changes do not even ask for one.
    EXPECT_TRUE(model.snapshot().status.isPaused);
    state.downloads().setDownloadedBytes(12345);
    state.signIn().setIsAddingAccount(true);
    EXPECT_TRUE(pending.empty());
}

} // namespace
} // namespace corvane
