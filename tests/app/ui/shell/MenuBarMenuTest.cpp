#include "app/platform/FakeTrayIcon.h"
#include "app/platform/FakeUpdateBackend.h"
#include "app/state/AppUpdater.h"
#include "app/state/LaunchStatus.h"
#include "app/state/MainWindows.h"
#include "app/state/MenuBarModel.h"
#include "app/state/StoragePhase.h"
#include "app/ui/shell/MenuBarItem.h"
#include "core/notify/AppNotification.h"
#include "tests/app/support/AppTestFixture.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>
#include <QMenu>

namespace corvane::testing {
namespace {

AppNotification notification(int index, std::optional<NotificationAction> fix = std::nullopt) {
    AppNotification entry;
    entry.id = "n" + std::to_string(index);
    entry.title = "Couldn’t sync Smart Folder " + std::to_string(index);
    entry.subject = NotificationSubject::smartFolder("m" + std::to_string(index));
    entry.action = std::move(fix);
    return entry;
}

MappingRecord smartFolder() {
    MappingRecord mapping;
    mapping.id = "m";
    mapping.ruleJSON = "[]";
    mapping.lastSyncAt = 1'700'000'000 - 3600;
    return mapping;
}

// The menu over a state whose rebuilds run at once, against the fake tray.
class MenuBarMenuTest : public ::testing::Test {
protected:
    MenuBarMenuTest() { state().storage().setStoragePhase(StoragePhase::ready()); }

    LaunchStatus& state() { return *fixture.state; }

    QStringList titles() const {
        QStringList shown;
        for (QAction* action : tray.menu->actions()) {
            if (action->isVisible()) {
                shown << (action->isSeparator() ? QString("---") : action->text());
            }
        }
        return shown;
    }

    QAction* action(const QString& name) const { return tray.menu->findChild<QAction*>(name); }

    void setNotifications(int count) {
        std::vector<AppNotification> list;
        for (int index = 1; index <= count; ++index) {
            list.push_back(notification(index));
        }
        state().notifications().setNotifications(list);
    }

    StateTestFixture fixture;
    FakeTrayIcon tray;
    FakeUpdateBackend backend;
    int openedWindows = 0;
    int openedSettings = 0;
    int quits = 0;
    std::vector<std::string> activated;
    AppUpdater updater{
        backend, fixture.settings, {.hasOpenWindow = [] { return true; }, .setQuitFromMenuBar = [] {}}};
    MenuBarModel model{state(), [](auto, std::function<void()> work) { work(); },
                       CaptionCalendar{"en_GB", "UTC"}};
    MenuBarItem item{
        tray, model, updater,
        MenuBarMenu::Commands{
            .activateNotification = [this](const AppNotification& chosen) { activated.push_back(chosen.id); },
            .openMainWindow = [this] { ++openedWindows; },
            .openSettings = [this] { ++openedSettings; },
            .installUpdate = [this] { updater.installNow(); },
            .quit = [this] { ++quits; }}};
};

TEST_F(MenuBarMenuTest, WithoutCaptionOrNotificationsTheMenuBeginsWithOpen) {
    ASSERT_NE(tray.menu, nullptr);
    EXPECT_EQ(titles(), QStringList({"Open Corvane", "---", "Settings…", "---", "Quit Corvane"}));
    EXPECT_EQ(action("open")->shortcut(), QKeySequence(QKeySequence::Open));
    EXPECT_EQ(action("settings")->shortcut(), QKeySequence("Ctrl+,"));
    EXPECT_EQ(action("quit")->shortcut(), QKeySequence(QKeySequence::Quit));
    EXPECT_EQ(tray.toolTip, "Corvane");
}

TEST_F(MenuBarMenuTest, ListsFiveNotificationsThenHowManyMore) {
    struct Case {
        int count;
        std::optional<QString> more;
    };
    for (const Case& each :
         {Case{5, std::nullopt}, Case{6, "1 more in Corvane…"}, Case{12, "7 more in Corvane…"}}) {
        SCOPED_TRACE(each.count);
        setNotifications(each.count);
        int listed = 0;
        for (QAction* entry : tray.menu->actions()) {
            listed += entry->objectName().startsWith("notification:") ? 1 : 0;
        }
        EXPECT_EQ(listed, 5);
        QAction* more = action("more");
        EXPECT_EQ(more ? std::optional(more->text()) : std::nullopt, each.more);
    }
    action("more")->trigger();
    EXPECT_EQ(openedWindows, 1);
    EXPECT_EQ(tray.toolTip, "Corvane, 12 things need you");
}

TEST_F(MenuBarMenuTest, ANotificationShowsItsFixAfterItsTitleAndActivatesIt) {
    state().smartFolders().setMappings({smartFolder()});
    state().notifications().setNotifications(
        {notification(1, NotificationAction::reconnect("ada@example.com")), notification(2)});
    EXPECT_EQ(titles(),
              QStringList({"Couldn’t sync Smart Folder 1 \u2014 Reconnect…", "Couldn’t sync Smart Folder 2",
                           "---", "Open Corvane", "---", "Settings…", "---", "Quit Corvane"}))
        << "no caption while something needs the user";
    action("notification:n2")->trigger();
    EXPECT_EQ(activated, std::vector<std::string>{"n2"});
}

TEST_F(MenuBarMenuTest, ALongNameIsCutInTheMenuAndReadsWholeInTheTooltip) {
    AppNotification entry = notification(1);
    entry.title = "Couldn’t sync " + std::string(1000, 'N') + " & co";
    state().notifications().setNotifications({entry});
    QAction* item = action("notification:n1");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->text().contains(u'…'));
    EXPECT_TRUE(item->text().contains("&&")) << "an ampersand stays a character";
    EXPECT_TRUE(item->toolTip().contains(QString(1000, 'N')));
    tray.menu->ensurePolished();
    EXPECT_LT(tray.menu->sizeHint().width(), 600) << "the menu stays narrow";
}

TEST_F(MenuBarMenuTest, ShowsTheCaptionDisabledAndTheInstallItemOnlyWhileAnUpdateWaits) {
    state().smartFolders().setMappings({smartFolder()});
    state().notifications().setNotifications({notification(1, NotificationAction::retryAccess({"m"}))});
    state().syncStatus().setIsOffline(true);
    ASSERT_NE(action("caption"), nullptr);
    EXPECT_FALSE(action("caption")->isEnabled());
    EXPECT_EQ(action("caption")->text(), "Offline \u00B7 21:13");
    EXPECT_FALSE(action("installUpdate")->isVisible());

    backend.offer("2.1");
    EXPECT_TRUE(action("installUpdate")->isVisible());
    EXPECT_EQ(action("installUpdate")->text(), "Restart to Install Update");
    EXPECT_EQ(titles(),
              QStringList({"Offline \u00B7 21:13", "---", "Couldn’t sync Smart Folder 1 \u2014 Try Again",
                           "---", "Open Corvane", "---", "Settings…", "Restart to Install Update", "---",
                           "Quit Corvane"}));
    action("installUpdate")->trigger();
    EXPECT_EQ(backend.installed, std::vector<std::string>{"2.1"});

    tray.menu->popup(QPoint(0, 0));
    ASSERT_TRUE(waitUntil([&] { return tray.menu->isVisible(); }));
    saveScreenshot(tray.menu, "tray-menu");
    tray.menu->hide();
}

TEST_F(MenuBarMenuTest, TheCommandsReachTheApplication) {
    action("open")->trigger();
    action("settings")->trigger();
    action("quit")->trigger();
    EXPECT_EQ(openedWindows, 1);
    EXPECT_EQ(openedSettings, 1);
    EXPECT_EQ(quits, 1);
}

TEST(MenuBarInApplication, QuitFromTheTrayMenuEndsTheProcessAndNoTrayHidesTheItem) {
    AppTestFixture fixture;
    fixture.launch();
    ASSERT_NE(fixture.tray.menu, nullptr);
    EXPECT_TRUE(fixture.tray.visible);
    fixture.tray.menu->findChild<QAction*>("quit")->trigger();
    EXPECT_EQ(fixture.quitsApproved, 1);

    AppTestFixture withoutTray({.trayAvailable = false});
    withoutTray.launch();
    EXPECT_FALSE(withoutTray.tray.visible);
    EXPECT_FALSE(withoutTray.app->mainWindows().isMenuBarItemShown());
}

} // namespace
} // namespace corvane::testing
