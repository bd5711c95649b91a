/*
 * Drives the settings through the launched application in their two forms: a window of their own,
 * opened by showSettingsWindow, and a sheet inside the main window, opened by writing a requested
 * section to the navigation state. The window is there as soon as the call returns, while the
 * sheet comes and goes later through the event loop, so the sheet tests poll the main window's
 * root with waitUntil. The two forms keep their sections apart: a request moves the sheet and
 * leaves the window's tab alone.
 */
#include "app/state/MainWindows.h"
#include "app/state/WindowNavigation.h"
#include "app/ui/settings/SettingsSheet.h"
#include "app/ui/settings/SettingsView.h"
#include "app/ui/shell/MainWindow.h"
#include "app/ui/shell/MainWindowRoot.h"
#include "tests/app/support/AppTestFixture.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/app/support/TabOrder.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace corvane::testing {
namespace {

// Gives null while no window is registered. Otherwise it takes the first registered one, which has
// to be a MainWindow for the cast to succeed.
MainWindowRoot* rootOf(AppTestFixture& fixture) {
    const auto windows = fixture.app->mainWindows().registeredWindows();
    return windows.empty() ? nullptr : qobject_cast<MainWindow*>(windows.front())->root();
}

TEST(SettingsWindow, ShowsOneTabPerSectionStartingOnGeneral) {
    AppTestFixture fixture;
    fixture.launch();
    fixture.app->showSettingsWindow();
    SettingsView* settings = fixture.app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    EXPECT_EQ(settings->size(), QSize(640, 440));
    ASSERT_EQ(settings->tabs()->count(), 3);
    EXPECT_EQ(settings->tabs()->tabText(0), "General");
    EXPECT_EQ(settings->tabs()->tabText(1), "Google OAuth");
    EXPECT_EQ(settings->tabs()->tabText(2), "Summarisation");
    EXPECT_EQ(settings->section(), SettingsSection::general);
    saveScreenshot(settings, "settings-window");

    // One Settings window: showing it again brings the same one forward.
    fixture.app->showSettingsWindow();
    EXPECT_EQ(fixture.app->settingsWindow(), settings);
}

TEST(SettingsWindow, EveryTabStopOfEachPageShowsTheFocusInASensibleOrder) {
    AppTestFixture fixture;
    fixture.launch();
    fixture.app->showSettingsWindow();
    SettingsView* settings = fixture.app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    // Keyboard focus belongs to the active window, and tabCycle is not told which window to walk,
    // so this one must be active first.
    settings->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    const std::vector<std::pair<SettingsSection, const char*>> pages{
        {SettingsSection::general, "general"},
        {SettingsSection::googleOAuth, "google-oauth"},
        {SettingsSection::summarisation, "summarisation"}};
    for (const auto& [section, name] : pages) {
        SCOPED_TRACE(name);
        settings->setSection(section);
        // Handling one event can post others, such as the layout work after a page switch, so
        // several passes run before any key is sent.
        for (int round = 0; round < 5; ++round) {
            QApplication::processEvents();
        }
        // Focus that Tab moved is drawn; a tab bar draws none for focus given by a click.
        QTest::keyClick(settings, Qt::Key_Tab);
        // Each walk starts from the tab bar, whatever control had the focus on the page before.
        settings->tabs()->tabBar()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const TabCycle cycle = tabCycle();
        const std::string order = cycle.names.join(", ").toStdString();
        for (const std::string& failure : cycle.failures) {
            ADD_FAILURE() << failure;
        }
        // The current page is asked for on each pass, because it changes with setSection.
        for (const std::string& failure :
             scatteredStops(cycle, {settings->tabs()->tabBar(), settings->tabs()->currentWidget()})) {
            ADD_FAILURE() << failure;
        }
        // A walk that never got past the tab bar would have one stop and miss the lower bound. The
        // joined names show where it went.
        EXPECT_LE(cycle.stops.size(), 12u) << order;
        EXPECT_GE(cycle.stops.size(), 2u) << order;
        saveScreenshot(settings, QStringLiteral("tab-order-settings-%1").arg(name));
    }
}

TEST(SettingsSheet, ARequestOpensTheSheetOnItsSectionAndIsTaken) {
    AppTestFixture fixture;
    fixture.launch();
    MainWindowRoot* root = rootOf(fixture);
    ASSERT_NE(root, nullptr);

    // The window is opened first and stays on General, so that the check below can show that a
    // request for the sheet does not move it.
    fixture.app->showSettingsWindow();
    fixture.app->navigation().setRequestedSettingsSection(SettingsSection::googleOAuth);
    ASSERT_TRUE(waitUntil([&] { return root->settingsSheet() && root->settingsSheet()->isVisible(); }));
    // Taking the request empties it, which is how a served request is told from a waiting one.
    EXPECT_EQ(fixture.app->navigation().requestedSettingsSection(), std::nullopt);
    EXPECT_EQ(root->settingsSheet()->section(), SettingsSection::googleOAuth);
    EXPECT_EQ(root->settingsSheet()->currentPage()->objectName(), "Google OAuth");
    EXPECT_EQ(root->settingsSheet()->size(), QSize(640, 520));
    EXPECT_EQ(fixture.app->settingsWindow()->section(), SettingsSection::general)
        << "the window keeps its tab";
    saveScreenshot(root->settingsSheet(), "settings-sheet-google-oauth");

    // A request while the sheet is open switches it.
    fixture.app->navigation().setRequestedSettingsSection(SettingsSection::summarisation);
    // The sheet is already there, but it learns of the new section through the event loop, so the
    // change is waited for and not checked at once.
    ASSERT_TRUE(
        waitUntil([&] { return root->settingsSheet()->section() == SettingsSection::summarisation; }));
}

// The first opening uses a section other than General, so that finding General after Escape proves
// a reset and not a value that never changed.
TEST(SettingsSheet, EscapeClosesItAndTheNextOpeningStartsOnGeneral) {
    AppTestFixture fixture;
    fixture.launch();
    MainWindowRoot* root = rootOf(fixture);
    ASSERT_NE(root, nullptr);
    fixture.app->navigation().setRequestedSettingsSection(SettingsSection::summarisation);
    ASSERT_TRUE(waitUntil([&] { return root->settingsSheet() && root->settingsSheet()->isVisible(); }));

    SettingsSheet* sheet = root->settingsSheet();
    EXPECT_EQ(sheet->closeButton()->toolTip(), "Close Settings");
    EXPECT_EQ(sheet->closeButton()->accessibleName(), "Close");
    QTest::keyClick(sheet, Qt::Key_Escape);
    // The root reports null once the sheet is gone. The local pointer must not be used from here
    // on.
    ASSERT_TRUE(waitUntil([&] { return root->settingsSheet() == nullptr; }));
    EXPECT_EQ(root->settingsSection(), SettingsSection::general);

    fixture.app->navigation().setRequestedSettingsSection(SettingsSection::general);
    ASSERT_TRUE(waitUntil([&] { return root->settingsSheet() != nullptr; }));
    EXPECT_EQ(root->settingsSheet()->section(), SettingsSection::general);
}

// The section is held in three places: the sheet's own section, the page it shows and the root's
// section. One click on the picker has to move all three.
TEST(SettingsSheet, ThePickerAndTheContentAlwaysAgree) {
    AppTestFixture fixture;
    fixture.launch();
    MainWindowRoot* root = rootOf(fixture);
    fixture.app->navigation().setRequestedSettingsSection(SettingsSection::general);
    ASSERT_TRUE(waitUntil([&] { return root->settingsSheet() && root->settingsSheet()->isVisible(); }));
    SettingsSheet* sheet = root->settingsSheet();
    // This finds every tool button below the sheet, not just the picker's segments, so the text
    // decides which one is clicked.
    const auto segments = sheet->findChildren<QToolButton*>();
    QAbstractButton* summarisation = nullptr;
    for (QToolButton* segment : segments) {
        if (segment->text() == "Summarisation") {
            summarisation = segment;
        }
    }
    ASSERT_NE(summarisation, nullptr);
    QTest::mouseClick(summarisation, Qt::LeftButton);
    EXPECT_EQ(sheet->section(), SettingsSection::summarisation);
    EXPECT_EQ(sheet->currentPage()->objectName(), "Summarisation");
    EXPECT_EQ(root->settingsSection(), SettingsSection::summarisation);
}

} // namespace
} // namespace corvane::testing
