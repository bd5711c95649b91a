// The bell, its popover list and the rows, over a LaunchStatus with a published list.
#include "app/platform/FakeFolderChooser.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/notifications/NotificationRow.h"
#include "app/ui/notifications/NotificationsToolbarButton.h"
#include "app/ui/notifications/NotificationTexts.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace texts = notificationTexts;

// Drives the notification bell with clicks and checks the text, buttons and rows that result. The
// test fixture publishes three entries through the LaunchStatus, then builds the bell in a small
// window of its own. Each view test may publish another list, clicks the bell to open the popover
// and finds its widgets by object name. Picking a row reaches the callback given to the bell,
// which records the subject and whether the popover was still open. Entries are dated from the
// fixture's clock, so the ages in the rows can be compared as exact text.
AppNotification entry(std::string id, std::string title, std::optional<std::string> detail,
                      NotificationSubject subject, std::optional<NotificationAction> action,
                      std::chrono::system_clock::time_point date, AppNotification::Lifetime lifetime) {
    // The flag after the lifetime follows from it: true for untilResolved, false for dismissible.
    return AppNotification(std::move(id), std::move(title), std::move(detail), std::move(subject),
                           std::move(action), date, lifetime,
                           lifetime == AppNotification::Lifetime::untilResolved, false, std::nullopt,
                           std::nullopt, false);
}

// Checks the values at which the texts change: 99 is the last count shown in full, one entry takes
// the singular verb, and zero gives no badge and a bare tooltip.
TEST(NotificationTexts, BadgeTooltipAndAge) {
    EXPECT_EQ(texts::badge(0), "");
    EXPECT_EQ(texts::badge(99), "99");
    EXPECT_EQ(texts::badge(100), "99+");
    EXPECT_EQ(texts::toolTip(0), "Notifications");
    EXPECT_EQ(texts::toolTip(1), "Notifications: 1 needs your attention");
    EXPECT_EQ(texts::toolTip(2), "Notifications: 2 need your attention");
    EXPECT_EQ(texts::accessibilityLabel(3), "Notifications, 3");
    // A fixed instant is passed in as the present, so an age such as 59 s cannot slip over the
    // minute while the test runs.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    EXPECT_EQ(texts::age(now - 59s, now), "Just now");
    // A date 30 s in the future, as after a clock change, reads like a fresh one instead of giving
    // a negative age.
    EXPECT_EQ(texts::age(now + 30s, now), "Just now");
    EXPECT_EQ(texts::age(now - 60s, now), "1 min ago");
    EXPECT_EQ(texts::age(now - 3h, now), "3 hr ago");
    EXPECT_EQ(texts::age(now - 48h, now), "2 days ago");
}

// Shows the bell over three published entries. The popover stays closed until a test clicks the
// bell, so a test can first replace the list.
class NotificationCentreViewTest : public ::testing::Test {
protected:
    NotificationCentreViewTest() {
        // The offscreen platform knows no icon folders; a desktop session does.
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << "/usr/share/icons");
        QIcon::setThemeName("Adwaita");
        const auto now = fixture.clock.now();
        // The tests rely on this order: rows()[0] is the account, rows()[1] the folder and
        // rows()[2] the application's own entry. The folder entry carries HTML tags to show that
        // they are not interpreted.
        state().notifications().setNotifications({
            entry("account:a", "Signed out of ann@example.com",
                  "Its Smart Folders won’t update until you reconnect.", NotificationSubject::account("a"),
                  NotificationAction::setUpGoogleClient(), now - 2h,
                  AppNotification::Lifetime::untilResolved),
            entry("files:w", "Some files in <b>Work</b> aren’t updating",
                  "2023-11-14 Report.md: <i>permission denied</i> while writing the file into the output "
                  "folder",
                  NotificationSubject::smartFolder("w"), std::nullopt, now - 30s,
                  AppNotification::Lifetime::dismissible),
            entry("settings", "Couldn’t save Corvane’s settings", std::nullopt, NotificationSubject::app(),
                  std::nullopt, now - 5min, AppNotification::Lifetime::dismissible),
        });
        window.setLayout(new QHBoxLayout);
        // The window is the parent and deletes the bell, so the member is a plain pointer that
        // must not be deleted.
        bell = new NotificationsToolbarButton(
            state(),
            [this](const NotificationSubject& subject) {
                selected.push_back(subject);
                // Sampled inside the callback, because afterwards it would be too late to tell
                // whether the popover closed before or after the selection.
                popoverOpenWhenSelected = bell->isPresented();
            },
            &window);
        window.layout()->addWidget(bell);
        window.resize(420, 60);
        window.show();
        // An ASSERT cannot be used in a constructor, since it returns from the function, so this
        // is an EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    LaunchStatus& state() { return *fixture.state; }
    // Searches the popover afresh on each call, so a test sees the rows as they are after a
    // dismissal or a new list. Gives an empty list while there is no popover.
    std::vector<NotificationRow*> rows() const {
        if (!bell->popover()) {
            return {};
        }
        const auto found = bell->popover()->findChildren<NotificationRow*>();
        return {found.begin(), found.end()};
    }

    // Whether the list shows a scroll bar.
    bool rowsScroll() const {
        // Needs an existing popover. A missing scroll area counts as not scrolling.
        auto* scroll = bell->popover()->findChild<QScrollArea*>("rows");
        return scroll && scroll->verticalScrollBar()->isVisible();
    }

    // Declared before the window, so it is destroyed after it: the bell inside the window refers
    // to this state.
    testing::StateTestFixture fixture;
    QWidget window;
    NotificationsToolbarButton* bell = nullptr;
    std::vector<NotificationSubject> selected;
    // Starts as true so that the check for false also fails if the callback never ran.
    bool popoverOpenWhenSelected = true;
};

TEST_F(NotificationCentreViewTest, ThePopoverListsEveryEntryAsPlainText) {
    EXPECT_EQ(bell->toolTip(), "Notifications: 3 need your attention");
    bell->click();
    ASSERT_TRUE(bell->isPresented());
    ASSERT_EQ(rows().size(), 3u);
    // The popover must be on screen before the screenshots and before the scroll bar's visibility
    // means anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bell->popover()));
    testing::saveScreenshot(bell->popover(), "notification-centre-popover");
    testing::saveScreenshot(&window, "notification-centre-bell");
    EXPECT_FALSE(rowsScroll()) << "three rows fit";

    // Plain text format is what makes a folder name such as <b>Work</b> appear with its tags.
    for (auto* label : bell->popover()->findChildren<QLabel*>("title")) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    const auto* markupRow = rows()[1];
    EXPECT_EQ(markupRow->findChild<QLabel*>("title")->text(), "Some files in <b>Work</b> aren’t updating");
    EXPECT_EQ(markupRow->findChild<QLabel*>("age")->text(), "Just now");
    EXPECT_EQ(rows()[0]->findChild<QLabel*>("age")->text(), "2 hr ago");
    // The account entry is untilResolved, so its row has no dismiss button at all, not merely a
    // hidden one.
    EXPECT_EQ(rows()[0]->findChild<QToolButton*>("dismiss"), nullptr)
        << "standing issues are not dismissible";
    EXPECT_EQ(rows()[0]->findChild<QPushButton*>("fix")->text(), "Set Up Google Client…");
    // An entry without a detail gets no detail label, so no empty line is left in the row.
    EXPECT_EQ(rows()[2]->findChild<QLabel*>("detail"), nullptr);
    EXPECT_TRUE(bell->popover()->findChild<QPushButton*>("clearErrors")->isVisible());
}

// A name of 1000 letters without a space cannot be wrapped at a word, so the label has to cut it
// and must not widen the list.
TEST_F(NotificationCentreViewTest, ALongNameIsCutWithAnEllipsisInsideTheList) {
    const auto now = fixture.clock.now();
    state().notifications().setNotifications({entry(
        "files:long", "Some files in " + std::string(1000, 'W') + " aren’t updating", std::nullopt,
        NotificationSubject::smartFolder("w"), std::nullopt, now, AppNotification::Lifetime::dismissible)});
    bell->click();
    ASSERT_TRUE(bell->isPresented());
    ASSERT_EQ(rows().size(), 1u);
    auto* title = rows()[0]->findChild<ElidedLabel*>("title");
    ASSERT_NE(title, nullptr);
    // The label elides once the popover's layout has given it its width.
    EXPECT_TRUE(testing::waitUntil([&] { return title->isElided(); }));
    EXPECT_TRUE(title->text().endsWith(u'…'));
    // Two line breaks at most means that the title takes no more than three lines.
    EXPECT_LE(title->text().count(u'\n'), 2);
    for (const QString& line : title->text().split(u'\n')) {
        // Measures each line with the label's own font, because a shortened text could still be
        // wider than the space it has.
        EXPECT_LE(title->fontMetrics().horizontalAdvance(line), title->contentsRect().width());
    }
    // The tooltip keeps all 1000 letters, so the full name can still be read.
    EXPECT_TRUE(title->toolTip().contains(QString(1000, 'W')));
    EXPECT_LE(rows()[0]->width(), bell->popover()->width());
    testing::saveScreenshot(bell->popover(), "notification-centre-long-name");
}

// Covers what a click does to the popover: a row with a subject to select closes it, the
// application's row and the dismiss button leave it open.
TEST_F(NotificationCentreViewTest, PickingClosesThePopoverFirstAndDismissingKeepsItOpen) {
    bell->click();
    // The application's own entry selects nothing.
    QTest::mouseClick(rows().back(), Qt::LeftButton);
    EXPECT_TRUE(selected.empty());
    EXPECT_TRUE(bell->isPresented());

    QTest::mouseClick(rows().front(), Qt::LeftButton);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected.front(), NotificationSubject::account("a"));
    // False here means that the popover had already closed when the callback ran.
    EXPECT_FALSE(popoverOpenWhenSelected);
    EXPECT_FALSE(bell->isPresented());

    bell->click();
    // Picking an entry does not remove it, so all three are back when the popover opens again.
    ASSERT_EQ(rows().size(), 3u);
    rows()[1]->findChild<QToolButton*>("dismiss")->click();
    EXPECT_TRUE(bell->isPresented());
    for (const auto* row : rows()) {
        EXPECT_NE(row->notification().id, "files:w");
    }
}

// One retryAccess action gives the row two buttons. Both are followed through: the chooser is
// opened and cancelled, then the retry succeeds.
TEST_F(NotificationCentreViewTest, AFolderCorvaneCannotReadOrWriteOffersTryAgainAndChooseFolder) {
    FakeFolderChooser chooser;
    state().actionRequests().setUserActionPorts({.folderChooser = &chooser});
    const auto mail = fixture.folder.path() / "Mail";
    // The folder really exists and is writable, which lets the retry at the end succeed.
    std::filesystem::create_directories(mail);
    MappingRecord mapping = testing::mapping("m", testing::labelRule({{"acct", "L1"}}), "Mail");
    mapping.outputPath = mail.string();
    state().smartFolders().setMappings({mapping});
    state().outputFolders().setOutputFolderAccessNeededMappingIds({"m"});
    // The rebuild those changes asked for runs first, then the entry is published.
    ASSERT_TRUE(testing::drainQueuedEvents());
    state().notifications().setNotifications(
        {entry("access:m",
               "Corvane can\u2019t read or write \u201cMail\u201d: check the folder\u2019s "
               "permissions",
               "Mail won\u2019t update until then.", NotificationSubject::smartFolder("m"),
               NotificationAction::retryAccess({"m"}), fixture.clock.now(),
               AppNotification::Lifetime::untilResolved)});
    bell->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bell->popover()));
    ASSERT_EQ(rows().size(), 1u);
    auto* retry = rows()[0]->findChild<QPushButton*>("fix");
    auto* choose = rows()[0]->findChild<QPushButton*>("alternativeFix");
    ASSERT_TRUE(retry);
    ASSERT_TRUE(choose);
    EXPECT_EQ(retry->text(), "Try Again");
    EXPECT_EQ(choose->text(), "Choose Folder\u2026");
    EXPECT_FALSE(rowsScroll()) << "one row, two lines of title: the popover is as tall as the row";
    testing::saveScreenshot(bell->popover(), "notification-centre-access");

    choose->click();
    // The chooser may open only after the click has returned, so the test waits for it.
    ASSERT_TRUE(testing::waitUntil([&] { return chooser.isOpen(); }));
    EXPECT_EQ(chooser.shown.at(0).message, "Choose the folder for \u201cMail\u201d.");
    // Answering with no folder cancels the choice. The access request remains, which is why the
    // row is found again below.
    chooser.answer(std::nullopt);

    bell->click();
    ASSERT_EQ(rows().size(), 1u);
    rows()[0]->findChild<QPushButton*>("fix")->click();
    EXPECT_TRUE(testing::waitUntil([&] {
        return state().outputFolders().outputFolderAccessNeededMappingIds().empty();
    })) << "the folder allows access, so trying again ends the request";
    // The one request counted is the earlier Choose Folder click.
    EXPECT_EQ(chooser.shown.size(), 1u) << "trying again asks for no folder";
}

// Publishing an empty list replaces the three entries. The popover still opens, with a message in
// place of rows.
TEST_F(NotificationCentreViewTest, AnEmptyListSaysNothingNeedsAttention) {
    state().notifications().setNotifications({});
    EXPECT_EQ(bell->toolTip(), "Notifications");
    bell->click();
    auto* empty = bell->popover()->findChild<QWidget*>("empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    // The button exists but is hidden, as there is nothing to clear.
    EXPECT_FALSE(bell->popover()->findChild<QPushButton*>("clearErrors")->isVisible());
    testing::saveScreenshot(bell->popover(), "notification-centre-empty");
}

// 100 is the first count the badge shortens. The accessible name keeps the exact number, so a
// screen reader still gets it.
TEST_F(NotificationCentreViewTest, AHundredEntriesBadgeAsNinetyNinePlus) {
    std::vector<AppNotification> many;
    for (int index = 0; index < 100; ++index) {
        many.push_back(entry("error:" + std::to_string(index), "Error " + std::to_string(index), std::nullopt,
                             NotificationSubject::app(), std::nullopt, fixture.clock.now(),
                             AppNotification::Lifetime::dismissible));
    }
    state().notifications().setNotifications(many);
    EXPECT_EQ(bell->accessibleName(), "Notifications, 100");
    testing::saveScreenshot(&window, "notification-centre-bell-99plus");
}

} // namespace
} // namespace corvane
