// The system triggers: the port's events through SystemSyncTriggers, and logind's sleep signal
// from a stand-in on a private bus.
#include "app/platform/DesktopSystemEvents.h"

#include "app/platform/FakeSystemEvents.h"
#include "app/state/SystemSyncTriggers.h"
#include "tests/app/platform/PrivateBus.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>

#include <memory>
#include <vector>

namespace corvane {
namespace {

using Path = SystemEvents::PathStatus;

// Exercises the sync triggers at two levels. The first tests push path, wake and activation events
// through a fake source into SystemSyncTriggers and count what comes out in a Calls record. The
// later ones give DesktopSystemEvents a private bus on which the tests send the sleep signal
// themselves. Order matters in both: triggers arrive only when Qt's event loop runs, and a signal
// may be sent only after the bus knows the observer's match rule.
struct Calls {
    int triggers = 0;
    std::vector<bool> onlineChanges;
};

// Both callbacks hold a reference to the Calls record, so it must outlive the returned object; the
// tests declare it first for that reason.
std::unique_ptr<SystemSyncTriggers> triggersOver(SystemEvents& events, Calls& calls) {
    return std::make_unique<SystemSyncTriggers>(
        events, [&calls] { ++calls.triggers; },
        [&calls](bool online) { calls.onlineChanges.push_back(online); });
}

void deliver() {
    QCoreApplication::processEvents();
}

TEST(SystemSyncTriggers, PathChangesReportOnlineStateAndTriggerWhenUsableAgain) {
    struct Case {
        std::vector<Path> updates;
        int triggers;
        std::vector<bool> onlineChanges;
    };
    // A source starts out as online, so a first satisfied reports nothing. RequiresConnection
    // counts as offline: after unsatisfied it is no change and adds no second false, while
    // followed by satisfied it gives false, then true and one trigger.
    const std::vector<Case> cases = {
        {{Path::satisfied}, 0, {}},
        {{Path::unsatisfied}, 0, {false}},
        {{Path::unsatisfied, Path::requiresConnection}, 0, {false}},
        {{Path::requiresConnection, Path::satisfied}, 1, {false, true}},
        {{Path::satisfied, Path::satisfied}, 0, {}},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        FakeSystemEvents events;
        Calls calls;
        auto triggers = triggersOver(events, calls);
        for (const Path update : cases[index].updates) {
            events.setPath(update);
        }
        EXPECT_EQ(calls.triggers, 0) << "callbacks come after the delivery";
        deliver();
        EXPECT_EQ(calls.triggers, cases[index].triggers) << "case " << index;
        EXPECT_EQ(calls.onlineChanges, cases[index].onlineChanges) << "case " << index;
    }
}

TEST(SystemSyncTriggers, EveryWakeAndActivationTriggersAlsoOfflineButNotAfterRelease) {
    FakeSystemEvents events;
    Calls calls;
    auto triggers = triggersOver(events, calls);
    // Going offline adds no trigger of its own, so the three counted below are the two wakes and
    // the activation.
    events.setPath(Path::unsatisfied);
    events.wake();
    events.activate();
    events.wake();
    deliver();
    EXPECT_EQ(calls.triggers, 3);

    // This wake is still queued when the triggers are destroyed, which is the case where a late
    // callback would reach a dead object.
    events.wake();
    triggers.reset();
    deliver();
    EXPECT_EQ(calls.triggers, 3) << "a delivery after release does nothing";
    EXPECT_FALSE(events.isObserved());
}

class LogindStandIn {
public:
    explicit LogindStandIn(QDBusConnection connection) : connection_(std::move(connection)) {
        // The bus grants a name to one owner, so the tests assert this result before relying on
        // signals that come from the logind name.
        registered = connection_.registerService(DesktopSystemEvents::logindService);
    }
    // The argument is true just before the machine sleeps and false once it has resumed.
    void prepareForSleep(bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(
            DesktopSystemEvents::logindPath, DesktopSystemEvents::logindInterface, "PrepareForSleep");
        signal << sleeping;
        connection_.send(signal);
    }
    bool registered = false;

private:
    QDBusConnection connection_;
};

// Returns once the bus has handled everything the connection sent before: a call to the bus
// itself is answered only after the earlier messages (a match rule, a signal) were processed.
void roundTrip(const QDBusConnection& connection) {
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_TRUE(connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).value());
}

TEST(DesktopSystemEvents, WakingFromSleepIsPrepareForSleepFalseFromLogind) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    LogindStandIn logind(bus.connect("logind"));
    ASSERT_TRUE(logind.registered);
    const QDBusConnection corvane = bus.connect("corvane");
    DesktopSystemEvents events(corvane);
    int woke = 0;
    events.observe({.woke = [&] { ++woke; }, .activated = [] {}, .pathChanged = [](Path) {}});
    roundTrip(corvane); // the match rule reaches the bus

    // One sender's signals arrive in order: once the wake is heard, the sleep before it was too.
    logind.prepareForSleep(true); // going to sleep only
    logind.prepareForSleep(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return woke >= 1; }));
    EXPECT_EQ(woke, 1) << "going to sleep is no wake";
}

TEST(DesktopSystemEvents, ASenderOtherThanLogindIsNotHeard) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    LogindStandIn logind(bus.connect("logind"));
    QDBusConnection impostor = bus.connect("impostor");
    const QDBusConnection corvane = bus.connect("corvane");
    DesktopSystemEvents events(corvane);
    int woke = 0;
    events.observe({.woke = [&] { ++woke; }, .activated = [] {}, .pathChanged = [](Path) {}});
    roundTrip(corvane);
    QDBusMessage signal = QDBusMessage::createSignal(DesktopSystemEvents::logindPath,
                                                     DesktopSystemEvents::logindInterface, "PrepareForSleep");
    // False is the wake value and path, interface and member match logind's, so the sender is the
    // only difference left to reject it by.
    signal << false;
    impostor.send(signal);
    // The bus has routed the impostor's signal before logind's sentinel wake, which comes after it.
    roundTrip(impostor);
    // A wake that must be heard gives the wait a definite end, instead of a pause of arbitrary
    // length to show that nothing came.
    logind.prepareForSleep(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return woke >= 1; }));
    EXPECT_EQ(woke, 1) << "only logind's wake is heard";
}

TEST(DesktopSystemEvents, NoLogindIsNoTriggerAndNoError) {
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    const QDBusConnection corvane = bus.connect("corvane");
    DesktopSystemEvents events(corvane);
    int woke = 0;
    events.observe({.woke = [&] { ++woke; }, .activated = [] {}, .pathChanged = [](Path) {}});
    // Nobody owns the logind name on this bus, yet observing must still leave the connection able
    // to answer calls.
    roundTrip(corvane);
    QCoreApplication::processEvents();
    EXPECT_EQ(woke, 0);
}

} // namespace
} // namespace corvane
