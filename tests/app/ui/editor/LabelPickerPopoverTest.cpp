// The label picker on its own, shown as the rule editor shows it: the pointer, the keys, many
// labels, and what its rows draw in a light and a dark palette.
#include "app/ui/editor/LabelPickerPopover.h"

#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/ThemeIcon.h"
#include "tests/app/support/Appearance.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace corvane::testing {
namespace {

const AccountRecord ada{"ada", "ada@example.com", "r", std::nullopt, 1, 1, std::nullopt};
const AccountRecord bob{"bob", "bob@example.com", "r", std::nullopt, 1, 1, std::nullopt};

LabelRecord label(const AccountRecord& account, const std::string& id, const std::string& name,
                  std::optional<std::string> color = std::nullopt) {
    return {account.id, id, name, "user", std::move(color)};
}

// Holds one picker model, the popover opened over it and the label last picked. A test sets the
// accounts and labels first and then calls open(); the helpers that use the list or the pointer
// need the shown popover.
class LabelPickerPopoverTest : public ::testing::Test {
protected:
    LabelPickerPopoverTest() { useFallbackIconTheme(); }
    // Runs before the members are destroyed, so the popover goes while the model it refers to
    // still exists. If it has already deleted itself, the QPointer is null and the delete does
    // nothing.
    ~LabelPickerPopoverTest() override { delete popover.data(); }

    // Ada's three labels under her header, then Bob's one under his.
    void useTwoAccounts() {
        model.setAccounts({ada, bob});
        model.setLabels({label(ada, "Label_1", "Receipts", "#34C759"), label(ada, "Label_2", "Tickets"),
                         label(ada, "Label_3", "Travel plans", "#0A84FF"),
                         label(bob, "Label_4", "Bob’s receipts")});
    }

    // Shows a new popover and waits until it is on screen, since row positions and pointer events
    // need a window that is laid out. A pick is copied into picked. A popover opened earlier must
    // be gone by then, because the pointer to it is overwritten.
    void open(std::optional<RuleDraftLabel> current = std::nullopt) {
        popover =
            new LabelPickerPopover(model, std::move(current), [this](const LabelRecord& l) { picked = l; });
        popover->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
        QApplication::processEvents();
    }

    // Finds the list by its type, below an open popover.
    QAbstractItemView* list() const { return popover->findChild<QAbstractItemView*>(); }
    QModelIndex row(int index) const { return list()->model()->index(index, 0); }

    // Moves the pointer, as the window system reports it, from the search field to the middle of a
    // row of the list (a pointer that does not move enters nothing).
    void hover(int index) {
        hoverSearchField();
        // The event is sent to the popover's window, so the middle of the row is mapped from the
        // list's viewport to the popover.
        const QPoint centre = list()->viewport()->mapTo(popover, list()->visualRect(row(index)).center());
        QTest::mouseMove(popover->windowHandle(), centre);
        QApplication::processEvents();
    }
    void hoverSearchField() {
        QTest::mouseMove(popover->windowHandle(), popover->searchField()->geometry().center());
        QApplication::processEvents();
    }

    // Positions count labels and not rows: with Ada's header above, position 0 is row 1. A
    // position past the end makes at() throw.
    std::string keyAt(std::size_t position) const {
        return LabelPickerModel::labelKey(popover->visibleLabels().at(position));
    }

    LabelPickerModel model;
    // Becomes null when the popover deletes itself, which is how the tests notice that it has
    // closed.
    QPointer<LabelPickerPopover> popover;
    std::optional<LabelRecord> picked;
};

TEST_F(LabelPickerPopoverTest, TheRowThePointerEntersBecomesTheHighlightAndReturnPicksIt) {
    useTwoAccounts();
    open();
    ASSERT_EQ(popover->visibleLabels().size(), 4u);
    // With no current label, the first label is highlighted on opening.
    EXPECT_EQ(popover->highlighted(), keyAt(0));
    // Rows: Ada's header, her three labels, Bob's header, his label.
    hover(3);
    EXPECT_EQ(popover->highlighted(), keyAt(2)) << "the pointer entering a row highlights it";
    EXPECT_TRUE(list()->selectionModel()->isSelected(row(3))) << "and the row is drawn highlighted";
    // Row 4 is Bob's header. The highlight stays on row 3, which is position 2, and row 5 below is
    // position 3.
    hover(4);
    EXPECT_EQ(popover->highlighted(), keyAt(2)) << "a header is never highlighted";
    hoverSearchField();
    EXPECT_EQ(popover->highlighted(), keyAt(2)) << "leaving the list changes nothing";
    hover(5);
    EXPECT_EQ(popover->highlighted(), keyAt(3));
    QTest::keyClick(popover->searchField(), Qt::Key_Up);
    EXPECT_EQ(popover->highlighted(), keyAt(2)) << "the arrows go on from where the pointer left it";
    hover(1);
    QTest::keyClick(popover->searchField(), Qt::Key_Return);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->labelId, "Label_1");
}

TEST_F(LabelPickerPopoverTest, EscapeClosesWithoutAPickAndAClickPicksTheRow) {
    useTwoAccounts();
    open();
    QTest::keyClick(popover->searchField(), Qt::Key_Escape);
    // The popover is deleted some time after it closes, so the test waits for the pointer to
    // become null and does not look at once.
    EXPECT_TRUE(waitUntil([&] { return popover.isNull(); })) << "Escape closes the popover";
    EXPECT_FALSE(picked);

    open();
    // Row 2 is the second of Ada's labels, Tickets, because row 0 is her header.
    const QPoint onTickets = list()->visualRect(row(2)).center();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, onTickets);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->labelId, "Label_2");

    // A click on a header collapses its section, unless something is typed.
    picked.reset();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(row(0)).center());
    EXPECT_TRUE(model.collapsedAccounts().contains("ada"));
    EXPECT_EQ(popover->visibleLabels().size(), 1u);
    EXPECT_FALSE(picked);
    // The query shows Ada's matching labels although her section is collapsed, so row 0 is again
    // her header and the click lands on it.
    QTest::keyClicks(popover->searchField(), "r");
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(row(0)).center());
    EXPECT_TRUE(model.collapsedAccounts().contains("ada")) << "headers do nothing while searching";
    model.toggleCollapsed("ada");
}

TEST_F(LabelPickerPopoverTest, ScreenReadersHearTheNamesAndWhetherASectionIsCollapsed) {
    useTwoAccounts();
    // Collapsed before opening, so the list is built with Bob's section closed: three labels lie
    // between the headers in rows 0 and 4, and no label follows.
    model.toggleCollapsed("bob");
    open();
    saveScreenshot(popover, "label-picker-collapsed");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list());
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->tableInterface(), nullptr);
    // Asks for rows through the table interface, as a screen reader does. The accessible texts are
    // checked and not the model's data, because these are what it reads out.
    const auto cell = [&](int index) { return accessible->tableInterface()->cellAt(index, 0); };
    ASSERT_NE(cell(4), nullptr);
    EXPECT_EQ(cell(0)->text(QAccessible::Name), "ada@example.com");
    EXPECT_EQ(cell(0)->text(QAccessible::Description), "Expanded");
    EXPECT_EQ(cell(1)->text(QAccessible::Name), "Receipts") << "the name alone, without its dot";
    EXPECT_EQ(cell(4)->text(QAccessible::Name), "bob@example.com");
    EXPECT_EQ(cell(4)->text(QAccessible::Description), "Collapsed");
    model.toggleCollapsed("bob");
}

// Two accounts of 3,000 labels: the list stops at 320 and scrolls, the arrows carry the highlight
// out of the first screen and keep it in view, and a query narrows the list to a few.
TEST_F(LabelPickerPopoverTest, ThousandsOfLabelsScrollWithTheHighlight) {
    model.setAccounts({ada, bob});
    std::vector<LabelRecord> labels;
    for (const auto& account : {ada, bob}) {
        for (int index = 0; index < 3'000; ++index) {
            // Starting at 10,000 gives all numbers five digits, so sorting by name matches sorting
            // by number. It also makes "label 12999" match exactly one label in each account, the
            // one with id Label_2999.
            labels.push_back(
                label(account, "Label_" + std::to_string(index), "Label " + std::to_string(10'000 + index)));
        }
    }
    model.setLabels(std::move(labels));
    open();
    ASSERT_EQ(popover->visibleLabels().size(), 6'000u);
    EXPECT_EQ(list()->height(), 320);
    // Forty steps from the first label reach position 40, still within Ada's section, so no header
    // lies between.
    for (int step = 0; step < 40; ++step) {
        QTest::keyClick(popover->searchField(), Qt::Key_Down);
    }
    EXPECT_EQ(popover->highlighted(), keyAt(40));
    // value(0) gives an invalid index when nothing is selected, which the next line catches before
    // the index is used.
    const QModelIndex highlighted = list()->selectionModel()->selectedIndexes().value(0);
    ASSERT_TRUE(highlighted.isValid());
    EXPECT_TRUE(list()->viewport()->rect().contains(list()->visualRect(highlighted)))
        << "the highlighted row is scrolled into view";
    EXPECT_GT(list()->verticalScrollBar()->value(), 0);

    QTest::keyClicks(popover->searchField(), "label 12999");
    ASSERT_EQ(popover->visibleLabels().size(), 2u) << "one in each account";
    // Typing moves the highlight back to the first match, from wherever the arrows had taken it.
    EXPECT_EQ(popover->highlighted(), keyAt(0));
    EXPECT_LT(list()->height(), 320);
    // One step goes from Ada's match over Bob's header to his, so both the account and the id of
    // the pick are checked.
    QTest::keyClick(popover->searchField(), Qt::Key_Down);
    QTest::keyClick(popover->searchField(), Qt::Key_Return);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->accountId, "bob");
    EXPECT_EQ(picked->labelId, "Label_2999");
}

// The highlighted row keeps its label's own colour dot, the texts read on the window in both
// appearances, and a long name is cut in the row while its tooltip keeps all of it as typed.
TEST_F(LabelPickerPopoverTest, RowsDrawTheirDotsAndTextsInBothAppearances) {
    // The angle brackets check that the name is shown as typed and not read as rich text.
    const std::string longName =
        "Receipts/<b>Acme</b> Corporation International/Invoices and receipts of the "
        "year two thousand and twenty six";
    model.setAccounts({ada, bob});
    // The third colour is close to the highlight's own, which makes its dot the hardest to tell
    // apart. The last one cannot be read as a colour, and the text of its row must still be
    // readable.
    model.setLabels({label(ada, "Label_1", "Receipts", "#34C759"), label(ada, "Label_2", longName),
                     label(ada, "Label_3", "Travel", "#3584e4"),
                     label(bob, "Label_4", "Trips", "not a colour")});
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(toString(appearance).toStdString());
        // Lasts until the end of the loop's body, and the popover is opened within it so that it
        // is drawn in this appearance.
        AppearanceScope scope(appearance);
        open(RuleDraftLabel::from(label(ada, "Label_1", "Receipts")));
        saveScreenshot(popover, "label-picker-" + toString(appearance));
        QImage image = list()->viewport()->grab().toImage();
        // The middle of a dot lies 4 + 8 + 4 = 16 pixels from the row's left edge, at half the
        // row's height.
        const auto dotCentre = [&](int index) {
            const QRect rect = list()->visualRect(row(index));
            return QPoint(rect.left() + 4 + 8 + 4, rect.center().y());
        };
        EXPECT_EQ(image.pixelColor(dotCentre(1)), QColor("#34C759")) << "the highlighted row's dot";
        hover(3);
        // The first image is a copy from before the pointer moved, so the list is grabbed again to
        // see the highlight on row 3.
        image = list()->viewport()->grab().toImage();
        EXPECT_EQ(image.pixelColor(dotCentre(3)), QColor("#3584e4"))
            << "a dot of the highlight's own hue keeps its colour";
        EXPECT_NE(image.pixelColor(dotCentre(3) + QPoint(3, 0)), QColor("#3584e4"))
            << "and a ring keeps it apart from the highlight";
        // Eight pixels from the edge is left of the dot, whose middle is at 16, so the pixel shows
        // the row's bare background.
        const QRect left = list()->visualRect(row(1));
        EXPECT_EQ(image.pixelColor(left.left() + 8, left.center().y()),
                  palette(appearance).color(QPalette::Window))
            << "the row the highlight left is plain again";
        // Leaves out row 3, which has the highlight at this point, and so tests texts on the plain
        // window colour. Row 0 and row 4 are the headers.
        for (const int index : {0, 1, 2, 4, 5}) {
            // The margins cut off the dot on the left and 40 pixels on the right, so that the
            // sample holds text and background and no coloured dot.
            const QRect rect = list()->visualRect(row(index)).adjusted(20, 4, -40, -4);
            const auto contrast = sampleTextContrast(image, rect);
            // 4.5 to 1 is the contrast that WCAG level AA asks of normal text.
            EXPECT_GE(contrast.ratio, 4.5) << "row " << index << ": " << contrast.text.name().toStdString()
                                           << " on " << contrast.background.name().toStdString();
        }
        saveScreenshot(popover, "label-picker-hovered-" + toString(appearance));
        popover->close();
        // The next round opens another popover into the same pointer, so this one has to be gone
        // first.
        ASSERT_TRUE(waitUntil([&] { return popover.isNull(); }));
    }
    open();
    const QString name = QString::fromStdString(longName);
    // The expected text goes through plainToolTip as well, so the tags in the name must appear as
    // characters and not as bold type.
    EXPECT_EQ(row(2).data(Qt::ToolTipRole).toString(), plainToolTip("Match " + name));
    const QImage image = list()->viewport()->grab().toImage();
    const QRect rect = list()->visualRect(row(2));
    // Samples a strip 24 pixels wide that starts 28 pixels before the row's right edge. A ratio
    // near 1 means a single flat colour, so no letter reaches into it.
    EXPECT_LT(
        sampleTextContrast(image, QRect(rect.right() - 28, rect.top() + 4, 24, rect.height() - 8)).ratio, 1.1)
        << "the long name is cut before the row's end";
}
} // namespace
} // namespace corvane::testing
