/*
 * Clicks the controls of the General settings and checks both what the widgets show and what
 * changed behind them: files on disk, stored settings or the state. Changes made directly in the
 * state are expected to travel the other way and reach the widgets. The fixture hands over its
 * desktop services before a view is built, and a test that needs different ones replaces them
 * first. Changing the login entry and removing downloads finish later and are waited for, while
 * the other clicks take effect within the call. The tests of the whole settings window cover its
 * first page, its contrast and its closing keys.
 */
#include "app/ui/settings/GeneralSettingsView.h"

#include "app/platform/FakeUpdateBackend.h"
#include "app/platform/XdgAutostartEntry.h"
#include "app/state/AppUpdater.h"
#include "app/state/LaunchStatus.h"
#include "app/state/LoginItemController.h"
#include "app/ui/kit/CorvaneStyle.h"
#include "app/ui/settings/CommandLineToolSettings.h"
#include "app/ui/settings/DownloadedEmailsSettings.h"
#include "app/ui/settings/SettingsView.h"
#include "app/ui/settings/UpdateSettings.h"
#include "tests/app/support/Appearance.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include <fstream>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// The General settings over a state given a real autostart entry and command link in
// temporary folders, and an update backend the test drives.
class GeneralSettingsViewTest : public ::testing::Test {
protected:
    GeneralSettingsViewTest() {
        fs::create_directories(tool.parent_path());
        std::ofstream(tool) << "#!/bin/sh\n";
        fs::permissions(tool, fs::perms::owner_all);
        // The folder for the link is named but not created, so installing the command has to make
        // it.
        fixture.state->desktop().setShellServices(
            {.updater = &updater,
             .autostart = &autostart,
             .commandLineTool = {.tool = tool, .binDirectory = home / ".local/bin"}});
        // Set explicitly so that the tray switch starts on, whatever the default is.
        settings().setShowMenuBarExtra(true);
    }

    AppSettings& settings() { return fixture.settings; }
    // Has to match the folder and the id given to autostart below.
    fs::path entryPath() const { return configHome / "autostart/dev.marrowby.Corvane.desktop"; }

    StateTestFixture fixture;
    // The paths are taken from the fixture's temporary folder and the services from the paths, so
    // the order of these members matters.
    fs::path configHome = fixture.folder / "config";
    fs::path home = fixture.folder / "home";
    fs::path tool = fixture.folder / "opt/corvane/corvane";
    XdgAutostartEntry autostart{configHome, fs::path("/opt/My Apps/corvane-desktop"), "dev.marrowby.Corvane"};
    FakeUpdateBackend backend;
    // Claiming an open window keeps a waiting update from installing itself, so an install that
    // the backend records comes from the button.
    AppUpdater updater{
        backend, fixture.settings, {.hasOpenWindow = [] { return true; }, .setQuitFromMenuBar = [] {}}};
};

TEST_F(GeneralSettingsViewTest, OpenAtLoginWritesAndRemovesTheAutostartEntry) {
    GeneralSettingsView view(*fixture.state);
    EXPECT_FALSE(view.openAtLogin()->isChecked());
    view.openAtLogin()->click();
    EXPECT_TRUE(view.openAtLogin()->isChecked()) << "the switch shows the request at once";
    // The switch shows the request before anything is written. Only when the request is cleared
    // has the change been carried out, and only then do the status and the file tell its outcome.
    ASSERT_TRUE(waitUntil([&] { return !view.loginItem()->requestedEnabled(); }));
    EXPECT_EQ(view.loginItem()->status(), AutostartEntry::Status::enabled);
    EXPECT_TRUE(fs::exists(entryPath()));
    view.openAtLogin()->click();
    ASSERT_TRUE(waitUntil([&] { return !view.loginItem()->requestedEnabled(); }));
    EXPECT_FALSE(view.openAtLogin()->isChecked());
    EXPECT_FALSE(fs::exists(entryPath()));
}

TEST_F(GeneralSettingsViewTest, AFailedChangeShowsWhyAndTheSwitchFallsBack) {
    fs::create_directories(configHome);
    // A plain file under this name makes creating the folder fail even for root, which removing
    // permissions would not.
    std::ofstream(configHome / "autostart") << "a file in the folder's place";
    GeneralSettingsView view(*fixture.state);
    // A child widget counts as visible only while its window is shown, and the error label is
    // checked for that below.
    view.show();
    view.openAtLogin()->click();
    // A failed change clears the request just as a successful one does. The switch then falls back
    // to the actual status, which is still off.
    ASSERT_TRUE(waitUntil([&] { return !view.loginItem()->requestedEnabled(); }));
    EXPECT_FALSE(view.openAtLogin()->isChecked());
    EXPECT_TRUE(view.loginError()->isVisible());
    // Only the start is compared, so the rest of the path and the reason given are left open.
    EXPECT_TRUE(view.loginError()->text().startsWith("Couldn’t create " +
                                                     QString::fromStdString(configHome.string())))
        << view.loginError()->text().toStdString();
}

TEST_F(GeneralSettingsViewTest, TheSwitchesFollowTheirSettings) {
    GeneralSettingsView view(*fixture.state);
    EXPECT_TRUE(view.showInTray()->isChecked());
    // What closing the window does without the tray is said next to the switch.
    const auto captions = view.showInTray()->parentWidget()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(captions.begin(), captions.end(), [](const QLabel* label) {
        return label->text().contains("closing the last window quits Corvane");
    }));
    // Two clicks check both directions and leave the setting on, as it was.
    view.showInTray()->click();
    EXPECT_FALSE(settings().showMenuBarExtra());
    view.showInTray()->click();
    EXPECT_TRUE(settings().showMenuBarExtra());

    EXPECT_FALSE(view.pauseSyncing()->isChecked());
    view.pauseSyncing()->click();
    EXPECT_TRUE(fixture.state->syncStatus().isSyncPaused());
    EXPECT_TRUE(settings().syncPaused());
    // Here the state changes without a click, and the switch has to follow.
    fixture.state->syncStatus().setIsSyncPaused(false);
    EXPECT_FALSE(view.pauseSyncing()->isChecked());
    settings().setSyncPaused(false);
}

TEST_F(GeneralSettingsViewTest, TheCommandRowInstallsAndRemovesTheLink) {
    GeneralSettingsView view(*fixture.state);
    CommandLineToolSettings& row = *view.commandLineTool();
    EXPECT_EQ(row.button()->text(), "Install");
    EXPECT_TRUE(row.button()->isEnabled());
    EXPECT_EQ(row.status()->text(), "Use Corvane from a terminal with the corvane command.");
    row.button()->click();
    EXPECT_EQ(row.button()->text(), "Remove");
    EXPECT_EQ(row.status()->text(), "Installed. Type corvane in a terminal to get started.");
    // read_symlink returns the target stored in the link, so this proves that the link names the
    // tool directly and not merely that it leads there.
    EXPECT_EQ(fs::read_symlink(home / ".local/bin/corvane"), tool);

    // Deleted in a terminal while the settings were closed: shown again, it offers Install.
    fs::remove(home / ".local/bin/corvane");
    view.show();
    EXPECT_EQ(row.button()->text(), "Install");

    // A regular file now takes the link's place. The button is disabled in that case, so the row
    // cannot overwrite or delete a command that is not its own.
    std::ofstream(home / ".local/bin/corvane") << "mine";
    // The row looks at the disk again when the view is shown, and a view that is already visible
    // gets no new show event, so it is hidden first.
    view.hide();
    view.show();
    EXPECT_EQ(row.status()->text(), "Another corvane command is already installed.");
    EXPECT_FALSE(row.button()->isEnabled());
}

TEST_F(GeneralSettingsViewTest, WithoutAToolTheRowSaysSo) {
    // The services are handed over again before the view is built, this time with no tool to link
    // to.
    fixture.state->desktop().setShellServices(
        {.updater = &updater,
         .autostart = &autostart,
         .commandLineTool = {.tool = std::nullopt, .binDirectory = home}});
    GeneralSettingsView view(*fixture.state);
    EXPECT_EQ(view.commandLineTool()->status()->text(), "Not included in this build.");
    EXPECT_FALSE(view.commandLineTool()->button()->isEnabled());
}

TEST_F(GeneralSettingsViewTest, TheInstallButtonShowsOnlyWhileAnUpdateWaits) {
    GeneralSettingsView view(*fixture.state);
    view.show();
    auto* version = view.updates()->findChild<QLabel*>("version");
    ASSERT_NE(version, nullptr);
    // The number itself is left open and only its shape is fixed: "Version 1.4.0" passes, "Version
    // 1.4" and "Version 1.4.0-beta" do not.
    EXPECT_TRUE(QRegularExpression("^Version \\d+\\.\\d+\\.\\d+$").match(version->text()).hasMatch())
        << version->text().toStdString();
    EXPECT_FALSE(view.updates()->installButton()->isVisible());
    EXPECT_EQ(view.updates()->caption()->text(), "Corvane updates itself when none of its windows are open.");
    // The offer reaches the view within this call, so nothing is waited for.
    backend.offer("2.1");
    EXPECT_TRUE(view.updates()->installButton()->isVisible());
    EXPECT_TRUE(view.updates()->caption()->text().startsWith("Version 2.1 is ready."));
    view.updates()->installButton()->click();
    // Comparing the whole list also shows that the click installed the update only once.
    EXPECT_EQ(backend.installed, std::vector<std::string>{"2.1"});
}

TEST_F(GeneralSettingsViewTest, DownloadedEmailsShowTheirSizeUnderAdvanced) {
    GeneralSettingsView view(*fixture.state);
    view.show();
    DownloadedEmailsSettings& row = *view.downloadedEmails();
    EXPECT_FALSE(row.isVisible()) << "Advanced starts collapsed";
    view.advanced()->click();
    EXPECT_TRUE(row.isVisible());
    EXPECT_EQ(row.sizeLabel()->text(), "None");
    EXPECT_FALSE(row.removeButton()->isEnabled());

    // Even three bytes must not read as "None". The expected text comes from the view's own
    // formatter, so the wording for tiny sizes is not fixed here.
    fixture.state->downloads().setDownloadedBytes(3);
    EXPECT_EQ(row.sizeLabel()->text(), DownloadedEmailsSettings::formattedSize(3));
    EXPECT_NE(row.sizeLabel()->text(), "None");
    // 1,234,567 bytes are 1.23 million, which is shown with one decimal as 1.2 MB.
    fixture.state->downloads().setDownloadedBytes(1'234'567);
    EXPECT_EQ(row.sizeLabel()->text(), "1.2 MB");
    EXPECT_TRUE(row.removeButton()->isEnabled());

    fixture.state->downloads().setDownloadedBytes(0);
    fixture.state->downloads().setDownloadedBytes(4'200'000);
    // The events are processed so that the new size has been laid out before the picture is taken.
    view.resize(640, 560);
    QCoreApplication::processEvents();
    saveScreenshot(&view, "settings-general");
}

TEST_F(GeneralSettingsViewTest, TheSettingsWindowOpensOnTheGeneralSettings) {
    SettingsView window(*fixture.state);
    window.show();
    ASSERT_NE(window.findChild<GeneralSettingsView*>(), nullptr);
    // Visibility is checked apart from existence because a page can exist while another one is in
    // front.
    EXPECT_TRUE(window.findChild<GeneralSettingsView*>()->isVisible());
    QCoreApplication::processEvents();
    saveScreenshot(&window, "settings-window-general");
}

TEST_F(GeneralSettingsViewTest, TheSettingsWindowReadsInBothAppearances) {
    useCorvaneStyle(); // as the application does
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(toString(appearance).toStdString());
        AppearanceScope scope(appearance);
        // Built inside the appearance's scope and destroyed before it ends, so each window lives
        // in one appearance only.
        SettingsView window(*fixture.state);
        window.show();
        QCoreApplication::processEvents();
        // Each text with too little contrast is reported without stopping, so one run lists all of
        // them in both appearances.
        for (const auto& failure : lowContrastTexts(&window, 4.5)) {
            ADD_FAILURE() << failure;
        }
        // A checkbox's box stands out from the window behind it.
        // An unchecked one: a checked box shows its mark anyway.
        auto* box = window.findChild<QCheckBox*>("pauseSyncing");
        ASSERT_NE(box, nullptr);
        ASSERT_FALSE(box->isChecked());
        QStyleOptionButton option;
        // Copies the general state of the widget, such as its palette and rectangle, but not
        // whether it is checked. That is enough here because the box is known to be unchecked.
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QRect area;
        const QImage image = grabInWindow(box, &area);
        // The indicator's rectangle is relative to the checkbox, so it is moved to the checkbox's
        // place in the image and widened by 2 pixels a side to take in the surroundings. A 16 by
        // 16 indicator at (0, 4) in a checkbox at (20, 100) becomes 20 by 20 at (18, 102).
        const TextContrast contrast =
            sampleTextContrast(image, indicator.translated(area.topLeft()).adjusted(-2, -2, 2, 2));
        EXPECT_GE(contrast.ratio, 3.0)
            << contrast.text.name().toStdString() << " on " << contrast.background.name().toStdString();
        saveScreenshot(&window, "appearance-settings-" + toString(appearance));
    }
}

TEST_F(GeneralSettingsViewTest, CtrlWAndEscCloseTheSettingsWindow) {
    for (const QKeyCombination key :
         {QKeyCombination(Qt::CTRL, Qt::Key_W), QKeyCombination(Qt::Key_Escape)}) {
        // A new window for each key, since the previous one has been closed.
        SettingsView window(*fixture.state);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The key goes to the focused widget, as from a real keyboard, so the test also covers a
        // child that might swallow it. With nothing focused, the window gets it.
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : &window, key.key(), key.keyboardModifiers());
        EXPECT_FALSE(window.isVisible()) << QKeySequence(key).toString().toStdString();
    }
}

TEST_F(GeneralSettingsViewTest, TheRemovalAsksFirstAndCancelRemovesNothing) {
    // Unlike the other tests here, this one starts the state, because a confirmed removal does
    // work beyond the view.
    fixture.start();
    GeneralSettingsView view(*fixture.state);
    view.show();
    view.advanced()->click();
    DownloadedEmailsSettings& row = *view.downloadedEmails();
    // The size is only set in the state and no email is stored. That is why the snapshot after the
    // removal reports nothing left.
    fixture.state->downloads().setDownloadedBytes(2'500'000);
    row.removeButton()->click();
    // The click returns while the question is still open, so the test can inspect and answer it.
    QMessageBox* confirmation = row.confirmation();
    ASSERT_NE(confirmation, nullptr);
    // Sizes count in millions of bytes: 2,500,000 gives 2.5 MB, where units of 1,048,576 would
    // give 2.4.
    EXPECT_EQ(confirmation->text(), "Frees 2.5 MB. Your Smart Folders don’t change.");
    EXPECT_EQ(confirmation->windowTitle(), "Remove all downloaded emails?");
    saveScreenshot(confirmation, "settings-remove-downloads-confirmation");
    // Return answers Cancel.
    EXPECT_EQ(confirmation->defaultButton(), confirmation->button(QMessageBox::Cancel));
    QTest::keyClick(confirmation, Qt::Key_Return);
    // The row forgets the box once it is answered. The unchanged size below then shows that Cancel
    // removed nothing.
    ASSERT_TRUE(waitUntil([&] { return row.confirmation() == nullptr; }));
    EXPECT_EQ(row.sizeLabel()->text(), "2.5 MB");

    // Removing goes through the cache evictor and the next snapshot brings "None".
    row.removeButton()->click();
    ASSERT_NE(row.confirmation(), nullptr);
    row.confirmation()->findChild<QPushButton*>("confirmRemoveDownloads")->click();
    ASSERT_TRUE(waitUntil([&] { return row.sizeLabel()->text() == "None"; }));
    EXPECT_FALSE(row.removeButton()->isEnabled());
    // The ids being evicted are cleared again at the end, so no Smart Folder is left marked as
    // busy.
    EXPECT_TRUE(fixture.state->downloads().evictingMappingIds().empty());
}

} // namespace
} // namespace corvane::testing
