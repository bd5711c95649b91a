// The main window and the tray icon in a light and a dark palette: every text reads against
// what is behind it, icons stand out; and windows open inside a 1280 × 720 screen and an
// 800 × 500 one, at the size the user gave them last.
#include "tests/app/support/Appearance.h"

#include "app/state/MainWindows.h"
#include "app/state/WindowNavigation.h"
#include "app/ui/settings/SettingsSheet.h"
#include "app/ui/settings/SettingsView.h"
#include "app/ui/shell/MainWindow.h"
#include "app/ui/shell/MainWindowRoot.h"
#include "app/ui/shell/MenuBarIcon.h"
#include "tests/app/support/AppTestFixture.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/app/support/TabOrder.h"
#include "tests/app/support/TestEnvironment.h"
#include "tests/app/support/TestScreens.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSizeGrip>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>

namespace corvane::testing {
namespace {

// Runs the event loop five times, because handling an event can post more: showing leads to
// layout, and layout to painting. It waits for no particular condition; where a test has one, it
// uses waitUntil.
void settle() {
    for (int round = 0; round < 5; ++round) {
        QApplication::processEvents();
    }
}

TEST(Appearance, TheMainWindowsTextsReadInBothAppearances) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(toString(appearance).toStdString());
        // The palette is set before the application is built, so each widget is created under it.
        // It also outlives the fixture, since locals are destroyed in reverse order.
        AppearanceScope scope(appearance);
        AppTestFixture fixture;
        fixture.launch();
        MainWindow* window = fixture.onlyMainWindow();
        ASSERT_NE(window, nullptr);
        settle();
        // WCAG asks 4.5:1 of text in normal sizes. Each finding is added as a failure of its own,
        // so one run lists all the texts that are too faint and not just the first.
        for (const auto& failure : lowContrastTexts(window, 4.5)) {
            ADD_FAILURE() << failure;
        }
        for (const auto& failure : lowContrastIcons(window, 3.0)) {
            ADD_FAILURE() << failure;
        }
        saveScreenshot(window, "appearance-main-window-" + toString(appearance));
    }
}

// The desktop turns dark while the main and Settings windows show: what they drew before
// follows the new palette.
TEST(Appearance, ShownWindowsFollowThePaletteTurningDark) {
    // This scope stays in force below the dark one made later. On the way out the dark palette
    // ends first, then the application, then this one.
    AppearanceScope light(Appearance::light);
    AppTestFixture fixture;
    fixture.launch();
    MainWindow* window = fixture.onlyMainWindow();
    ASSERT_NE(window, nullptr);
    fixture.app->showSettingsWindow();
    QWidget* settings = fixture.app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    // Both windows must have drawn in the light palette before it changes. Otherwise they would
    // draw for the first time in dark, and nothing would show that old drawing follows.
    settle();
    AppearanceScope dark(Appearance::dark);
    settle();
    // The cast gives both entries the same type; a braced list of a MainWindow pointer and a
    // QWidget pointer has no common type to deduce.
    for (QWidget* shown : {static_cast<QWidget*>(window), settings}) {
        SCOPED_TRACE(shown->metaObject()->className());
        for (const auto& failure : lowContrastTexts(shown, 4.5)) {
            ADD_FAILURE() << failure;
        }
        for (const auto& failure : lowContrastIcons(shown, 3.0)) {
            ADD_FAILURE() << failure;
        }
        for (const auto& failure : lowContrastSymbols(shown, 3.0)) {
            ADD_FAILURE() << failure;
        }
    }
    saveScreenshot(window, "appearance-turned-dark-main-window");
    saveScreenshot(settings, "appearance-turned-dark-settings");
}

// X11 does not say the tray's colour, and it need not follow the palette: the icon reads on a
// light and a dark panel alike, whatever the application's palette.
TEST(Appearance, TheTrayIconReadsOnALightAndADarkTray) {
    // Pure white and pure black are the extremes. A single tone close to either would vanish on
    // that tray, which is why every image has to pass on all four colours.
    const std::vector<std::pair<const char*, QColor>> trays{{"white", Qt::white},
                                                            {"light", QColor(0xf6, 0xf5, 0xf4)},
                                                            {"dark", QColor(0x30, 0x30, 0x30)},
                                                            {"black", Qt::black}};
    // Made once outside the loops, so the same images are painted under both palettes.
    MenuBarIconImages images;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        AppearanceScope scope(appearance);
        for (const auto& [name, tray] : trays) {
            for (const MenuBarIconBadge badge : {MenuBarIconBadge::none, MenuBarIconBadge::attention}) {
                // Two palettes, four trays and two badges make 16 images. The name carries all
                // three, so a failure can be traced to its case and no saved picture overwrites
                // another.
                const QString shown = QStringLiteral("%1-palette-%2-tray-%3")
                                          .arg(toString(appearance), name,
                                               badge == MenuBarIconBadge::none ? "none" : "attention");
                SCOPED_TRACE(shown.toStdString());
                // This format has no alpha channel, so the fill acts as the solid panel behind the
                // icon.
                QImage icon(36, 36, QImage::Format_RGB32);
                icon.fill(tray);
                QPainter painter(&icon);
                images.statusItemImage(badge).paint(&painter, icon.rect());
                // Painting has to end before the image is read.
                painter.end();
                const TextContrast contrast = sampleTextContrast(icon, icon.rect());
                // If the artwork filled the whole square, the background found would be its own
                // colour, and the ratio would say nothing about the tray.
                EXPECT_EQ(contrast.background, tray) << "the tray shows around the artwork";
                // Icons are not text: WCAG asks 3:1 of graphics.
                EXPECT_GE(contrast.ratio, 3.0) << contrast.text.name().toStdString();
                icon.save(
                    screenshotsFolder().filePath(QStringLiteral("appearance-tray-icon-%1.png").arg(shown)));
            }
        }
    }
}

// The launched application hands the tray the two-tone artwork, also in a dark palette.
TEST(Appearance, TheTrayIsHandedTheTwoToneIcon) {
    AppearanceScope dark(Appearance::dark);
    AppTestFixture fixture;
    fixture.launch();
    const QImage icon = fixture.tray.icon.pixmap(36, 36).toImage();
    bool darkTone = false;
    bool lightTone = false;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QColor pixel = icon.pixelColor(x, y);
            // QColor::rgb leaves out the alpha, so a see-through edge pixel could match a tone.
            // Only fully opaque pixels count. Each flag stays set once one pixel has matched.
            darkTone |= pixel.alpha() == 255 && pixel.rgb() == MenuBarIconImages::darkTone.rgb();
            lightTone |= pixel.alpha() == 255 && pixel.rgb() == MenuBarIconImages::lightTone.rgb();
        }
    }
    EXPECT_TRUE(darkTone);
    EXPECT_TRUE(lightTone);
}

// The first thing to do at first run is to paste the Google client's id: the focus is there.
TEST(Keyboard, FirstRunStartsInTheClientIdField) {
    AppTestFixture fixture;
    fixture.launch();
    MainWindow* window = fixture.onlyMainWindow();
    ASSERT_NE(window, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Focus can arrive after the window turns active, so it is waited for. The wait ends at the
    // first widget that has it, and that must already be the right one.
    ASSERT_TRUE(waitUntil([] { return QApplication::focusWidget() != nullptr; }));
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), "oauthClientIdField");
}

TEST(Keyboard, EveryTabStopOfTheMainWindowShowsTheFocus) {
    AppTestFixture fixture;
    fixture.launch();
    MainWindow* window = fixture.onlyMainWindow();
    ASSERT_NE(window, nullptr);
    window->activateWindow();
    // The walk is given no window and goes by the application's focus, so the main window has to
    // be active before it starts.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    settle();
    const testing::TabCycle cycle = testing::tabCycle();
    for (const auto& failure : cycle.failures) {
        ADD_FAILURE() << failure;
    }
    // A label can be a tab stop too, for a link or selectable text. Those are left out, so that
    // they cannot make up the three controls asked for.
    const auto controls = std::count_if(cycle.stops.begin(), cycle.stops.end(),
                                        [](QWidget* stop) { return !qobject_cast<QLabel*>(stop); });
    EXPECT_GE(controls, 3) << "Tab reaches the first-run card's controls";
}

TEST(Sizes, WindowsOpenInsideSmallScreens) {
    // A laptop's 1280 × 720, and 1600 × 1000 at 200 %: 800 × 500 logical pixels.
    for (const char* name : {"laptop-1280x720", "scaled-1600x1000-at-200"}) {
        SCOPED_TRACE(name);
        QScreen* screen = testScreen(name);
        ASSERT_NE(screen, nullptr);
        // The pointer is moved before the launch, because the main window opens during it and is
        // then checked against this screen. It stays there for the Settings window and the sheet.
        PointerOn pointer(screen);
        AppTestFixture fixture;
        fixture.launch();
        MainWindow* window = fixture.onlyMainWindow();
        ASSERT_NE(window, nullptr);
        settle();
        EXPECT_EQ(placementFailure(window, screen), "");
        // Nothing is drawn under the panes: no status bar strip, size grip or bottom toolbar.
        EXPECT_EQ(window->findChild<QStatusBar*>(), nullptr);
        EXPECT_EQ(window->findChild<QSizeGrip*>(), nullptr);
        // Both rectangles are in the window's coordinates, so equal bottoms mean that the central
        // widget reaches the lower edge with no strip below it.
        EXPECT_EQ(window->centralWidget()->geometry().bottom(), window->rect().bottom());
        QWidget* bell = window->findChild<QWidget*>("notificationsBell");
        ASSERT_NE(bell, nullptr);
        EXPECT_TRUE(bell->isVisibleTo(window));
        // The bell may sit deep in other widgets, so its corner is mapped to the window first. The
        // whole button has to fit, not just that corner.
        EXPECT_TRUE(window->rect().contains(QRect(bell->mapTo(window, QPoint(0, 0)), bell->size())));
        saveScreenshot(window, QStringLiteral("size-main-window-%1").arg(name));
        fixture.app->showSettingsWindow();
        settle();
        EXPECT_EQ(placementFailure(fixture.app->settingsWindow(), screen), "");
        saveScreenshot(fixture.app->settingsWindow(), QStringLiteral("size-settings-%1").arg(name));
        // The Settings window is closed before the sheet is requested, so the sheet is placed and
        // pictured without it.
        fixture.app->settingsWindow()->close();
        fixture.app->navigation().setRequestedSettingsSection(SettingsSection::general);
        ASSERT_TRUE(waitUntil(
            [&] { return window->root()->settingsSheet() && window->root()->settingsSheet()->isVisible(); }));
        settle();
        EXPECT_EQ(placementFailure(window->root()->settingsSheet(), screen), "");
        saveScreenshot(window->root()->settingsSheet(), QStringLiteral("size-settings-sheet-%1").arg(name));
    }
}

// Sizes the user gives are kept for the next window of the same kind; they never take it beyond
// the screen it opens on.
TEST(Sizes, WindowsReopenAtTheSizeTheUserGaveThem) {
    AppTestFixture fixture;
    fixture.launch();
    MainWindow* first = fixture.onlyMainWindow();
    ASSERT_NE(first, nullptr);
    settle();
    // The default sizes show that no kept size is in force yet. Without this check, the sizes
    // found after reopening could stem from somewhere else.
    EXPECT_EQ(first->size(), QSize(MainWindow::defaultWidth, MainWindow::defaultHeight));
    fixture.app->showSettingsWindow();
    QWidget* settings = fixture.app->settingsWindow();
    settle();
    EXPECT_EQ(settings->size(), QSize(640, 440));

    first->resize(1500, 1000);
    settings->resize(760, 560);
    // Lets the resizes be handled before a window closes, so that the new sizes are the ones kept.
    settle();
    first->close();
    MainWindow* second = fixture.app->openNewMainWindow();
    settle();
    EXPECT_EQ(second->size(), QSize(1500, 1000));
    settings->close();
    settle();
    fixture.app->showSettingsWindow();
    settle();
    // The window is asked for again and not taken from the earlier pointer, as closing may have
    // ended that one.
    EXPECT_EQ(fixture.app->settingsWindow()->size(), QSize(760, 560));

    QScreen* small = testScreen("laptop-1280x720");
    ASSERT_NE(small, nullptr);
    // From here on windows open on a screen narrower than the kept width of 1500, so the third one
    // cannot have that size.
    PointerOn pointer(small);
    MainWindow* third = fixture.app->openNewMainWindow();
    settle();
    EXPECT_EQ(placementFailure(third, small), "");
    // The screen is 1280 wide, so the width must lie between 1200 and that. A window that fell
    // back to some small size would fit the screen but fail here.
    EXPECT_GT(third->width(), 1200) << "as wide as the screen allows";
}

} // namespace
} // namespace corvane::testing
