#include "app/ui/mail/ConversationListView.h"

#include "app/ui/kit/ConversationRow.h"
#include "app/ui/mail/ConversationListChanges.h"
#include "app/ui/mail/ConversationListModel.h"
#include "tests/app/support/Appearance.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/TabOrder.h"
#include "tests/app/ui/mail/MailTestData.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

namespace corvane::testing {
namespace {

const QDateTime fixedNow = QDateTime::fromSecsSinceEpoch(1'700'000'000);

class ConversationListViewTest : public ::testing::Test {
protected:
    ConversationListViewTest() {
        actions.open = [this](const Conversation& conversation) { opened.push_back(conversation.id); };
        actions.quickLook = [this] { ++quickLooks; };
        actions.menuItems = [](QMenu& menu, const Conversation& conversation) {
            menu.addAction(QString::fromStdString(conversation.subject));
        };
        list = std::make_unique<ConversationListView>(actions, nullptr, [] { return fixedNow; });
        list->resize(420, 3 * ConversationRow::height);
        list->setConversations({conversation("t1", "Ann", "First", 1'700'000'000 - 60),
                                conversation("t2", "Bob", "Second", 1'700'000'000 - 86'400),
                                conversation("t3", "Cy", "Third", 1'690'000'000)});
        list->show();
        QApplication::processEvents();
    }

    // Whether the hairline under row `row` is drawn: its pixel differs from the background
    // just outside the line's inset.
    bool lineUnder(const QImage& image, int row) {
        const int y = (row + 1) * ConversationRow::height - 1;
        return image.pixel(image.width() / 2, y) != image.pixel(2, y);
    }

    ConversationListView::Actions actions;
    std::vector<std::string> opened;
    int quickLooks = 0;
    std::unique_ptr<ConversationListView> list;
};

TEST_F(ConversationListViewTest, NoLineTouchesTheSelectedRow) {
    QImage image = list->viewport()->grab().toImage();
    EXPECT_TRUE(lineUnder(image, 0));
    EXPECT_TRUE(lineUnder(image, 1));
    EXPECT_FALSE(lineUnder(image, 2)) << "the last row has none";

    list->setSelectedId(std::string("a\x1ft2"));
    QApplication::processEvents();
    image = list->viewport()->grab().toImage();
    EXPECT_FALSE(lineUnder(image, 0));
    EXPECT_FALSE(lineUnder(image, 1));
    saveScreenshot(list.get(), "mail-list-middle-selected");

    list->setSelectedId(std::string("a\x1ft3"));
    QApplication::processEvents();
    image = list->viewport()->grab().toImage();
    EXPECT_TRUE(lineUnder(image, 0));
    EXPECT_FALSE(lineUnder(image, 1));
}

// The focus shows on the current row, selected or not, as clearly as a control's ring.
TEST_F(ConversationListViewTest, TheFocusShowsOnTheCurrentRow) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(toString(appearance).toStdString());
        AppearanceScope scope(appearance);
        list->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(list.get()));
        EXPECT_GT(strongFocusPixels(list.get()), 2 * ConversationRow::height) << "the first row, unselected";
        list->setSelectedId(std::string("a\x1ft2"));
        QApplication::processEvents();
        EXPECT_GT(strongFocusPixels(list.get()), 2 * ConversationRow::height) << "the selected row";
        list->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        saveScreenshot(list.get(), "mail-list-focused-" + toString(appearance));
        list->setSelectedId(std::nullopt);
    }
}

TEST_F(ConversationListViewTest, SpaceIsForThePreviewOnlyWithASelection) {
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(list.get(), &space);
    EXPECT_FALSE(space.isAccepted());
    EXPECT_EQ(quickLooks, 0);

    list->setSelectedId(std::string("a\x1ft1"));
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(list.get(), &again);
    EXPECT_TRUE(again.isAccepted());
    EXPECT_EQ(quickLooks, 1);
}

TEST_F(ConversationListViewTest, ReturnAndDoubleClickOpenTheRow) {
    list->setSelectedId(std::string("a\x1ft2"));
    QTest::keyClick(list.get(), Qt::Key_Return);
    const QPoint third(40, 2 * ConversationRow::height + 20);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, third);
    EXPECT_EQ(opened, (std::vector<std::string>{"a\x1ft2", "a\x1ft3"}));
}

TEST_F(ConversationListViewTest, ClickingSelectsAndTheMenuIsForItsRow) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 20));
    EXPECT_EQ(list->selectedId(), std::string("a\x1ft1"));
    auto menu = list->menuFor(std::string("a\x1ft3"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().front()->text(), "Third");
    EXPECT_EQ(list->menuFor(std::nullopt), nullptr);
    EXPECT_EQ(list->menuFor(std::string("a\x1fgone")), nullptr);
    list->performPrimaryAction(std::string("a\x1fgone"));
    EXPECT_TRUE(opened.empty());
}

TEST_F(ConversationListViewTest, TheSelectionSurvivesANewListThatStillHoldsIt) {
    list->setSelectedId(std::string("a\x1ft3"));
    list->setConversations(
        {conversation("t0", "Dee", "New", 1'700'000'000), conversation("t3", "Cy", "Third", 1'690'000'000)});
    EXPECT_EQ(list->selectedId(), std::string("a\x1ft3"));
    EXPECT_EQ(list->selectionModel()->selectedIndexes().front().row(), 1);
}

// A list far longer than its viewport: four whole rows and half of a fifth show.
class ConversationListViewLongListTest : public ::testing::Test {
protected:
    ConversationListViewLongListTest() {
        list.resize(420, 4 * ConversationRow::height + ConversationRow::height / 2);
        list.setConversations(ConversationList(threads(0, rows)));
        list.show();
        QApplication::processEvents();
    }

    static std::vector<Conversation> threads(int first, int count) {
        std::vector<Conversation> made;
        for (int row = first; row < first + count; ++row) {
            made.push_back(conversation("t" + std::to_string(row), "Sender " + std::to_string(row), "Subject",
                                        1'700'000'000 - row));
        }
        return made;
    }
    static std::string idOf(int row) { return "a\x1ft" + std::to_string(row); }
    bool showsWhole(int row) const {
        return list.viewport()->rect().contains(list.visualRect(list.model()->index(row, 0)));
    }

    static constexpr int rows = 200;
    ConversationListView list{{}, nullptr, [] { return fixedNow; }};
};

// The keys move the selection by a row, by the rows a page shows, or to either end, never past
// them, and scroll the row they reach fully into view.
TEST_F(ConversationListViewLongListTest, KeysMoveByRowPageAndEndAndShowTheRowReached) {
    struct Case {
        int from;
        Qt::Key key;
        int to;
    };
    const std::vector<Case> cases = {
        {0, Qt::Key_Down, 1},
        {0, Qt::Key_Up, 0},
        {rows - 1, Qt::Key_Down, rows - 1},
        {0, Qt::Key_PageDown, 4},
        {rows - 3, Qt::Key_PageDown, rows - 1},
        {10, Qt::Key_PageUp, 6},
        {2, Qt::Key_PageUp, 0},
        {5, Qt::Key_End, rows - 1},
        {150, Qt::Key_Home, 0},
    };
    for (const Case& each : cases) {
        const std::string what =
            "from row " + std::to_string(each.from) + ", " + QKeySequence(each.key).toString().toStdString();
        list.setSelectedId(idOf(each.from));
        ASSERT_TRUE(showsWhole(each.from)) << what;
        QTest::keyClick(&list, each.key);
        EXPECT_EQ(list.selectedId(), idOf(each.to)) << what;
        EXPECT_TRUE(showsWhole(each.to)) << what;
    }
}

// At the end the last row sits on the bottom edge, and a click picks the row under it, however
// far the list scrolled.
TEST_F(ConversationListViewLongListTest, TheEndShowsTheLastRowAndClicksPickTheRowUnderThem) {
    list.setSelectedId(idOf(0));
    QTest::keyClick(&list, Qt::Key_End);
    QApplication::processEvents();
    saveScreenshot(&list, "mail-list-long-end");
    EXPECT_EQ(list.verticalScrollBar()->value(), list.verticalScrollBar()->maximum());
    EXPECT_EQ(list.visualRect(list.model()->index(rows - 1, 0)).bottom(), list.viewport()->rect().bottom());

    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    EXPECT_EQ(list.selectedId(), idOf(rows - 5)) << "the half row at the top";
    const QPoint pastTheLast(40, list.viewport()->height() + 5);
    EXPECT_FALSE(list.indexAt(pastTheLast).isValid());
    list.scrollTo(list.model()->index(rows - 2, 0), QAbstractItemView::PositionAtTop);
    EXPECT_EQ(list.verticalScrollBar()->value(), list.verticalScrollBar()->maximum())
        << "no scrolling past the end";
}

// A conversation arriving above the rows shown, row by row as a reload brings it: the list
// stays where it was scrolled to and on the selected conversation.
TEST_F(ConversationListViewLongListTest, ARowArrivingAboveKeepsTheScrollAndTheSelection) {
    list.setSelectedId(idOf(100));
    const int scrolled = list.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    std::vector<Conversation> newer = threads(0, rows);
    newer.insert(newer.begin(), conversation("new", "Newcomer", "Subject", 1'700'000'001));
    list.showChanges(
        ConversationListChanges::between(list.shownConversations(), ConversationList(std::move(newer))));
    EXPECT_EQ(list.model()->rowCount(), rows + 1);
    EXPECT_EQ(list.verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(list.verticalScrollBar()->maximum(),
              (rows + 1) * ConversationRow::height - list.viewport()->height());
    EXPECT_EQ(list.selectedId(), idOf(100));
    ASSERT_EQ(list.selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(list.selectionModel()->selectedIndexes().front().row(), 101);
}

TEST(ConversationListViewPicture, ListWithSummariesAndAttachments) {
    ConversationListView list({}, nullptr, [] { return fixedNow; });
    list.resize(520, 6 * ConversationRow::height);
    list.setConversations({
        conversation("t1", "Ann Archer", "Quarterly report", 1'700'000'000 - 600,
                     "Figures are in; revenue up 4% on the quarter.", 3),
        conversation("t2", "Bob Baker", "Lunch on Friday?", 1'700'000'000 - 90'000,
                     "Suggests the new place at noon."),
        conversation("t3", "Cy Cole", "Invoice #4411", 1'700'000'000 - 300'000, std::nullopt, 2),
        conversation("t4", "Dee Dunn", "Holiday photos", 1'690'000'000,
                     "Forty photos from the coast, zipped.", 5),
        conversation("t5", "", "", std::nullopt),
    });
    list.setAttachmentFolders({"t1", "t3", "t4"});
    list.setAccountColors({{"a", QColor(66, 133, 244)}});
    list.setSelectedId(std::string("a\x1ft2"));
    list.show();
    QApplication::processEvents();
    saveScreenshot(&list, "mail-list-summaries-attachments");

    // What the picture shows, row by row: summaries, attachment marks, the account colour and
    // the selection.
    ASSERT_EQ(list.model()->rowCount(), 5);
    const auto row = [&](int index) {
        return list.model()->index(index, 0).data(ConversationListModel::RowRole).value<ConversationRow>();
    };
    EXPECT_EQ(row(0).summary, QStringLiteral("Figures are in; revenue up 4% on the quarter."));
    EXPECT_TRUE(row(0).hasAttachments);
    EXPECT_EQ(row(0).accountColor, QColor(66, 133, 244));
    EXPECT_FALSE(row(1).hasAttachments);
    EXPECT_EQ(row(2).summary, std::nullopt);
    EXPECT_TRUE(row(2).hasAttachments);
    EXPECT_TRUE(row(3).hasAttachments);
    EXPECT_FALSE(row(4).hasAttachments);
    ASSERT_EQ(list.selectionModel()->selectedIndexes().size(), 1);
    EXPECT_EQ(list.selectionModel()->selectedIndexes().front().row(), 1);
}

} // namespace
} // namespace corvane::testing
