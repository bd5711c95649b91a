#include "app/ui/kit/Colors.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/rules/RuleControls.h"
#include "app/ui/rules/RuleDragViews.h"
#include "app/ui/rules/RuleGroupCard.h"
#include "app/ui/rules/RuleRowView.h"
#include "app/ui/rules/RuleTimeValue.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/app/ui/rules/RuleEditorTestHost.h"
#include "tests/rules/DraftNotation.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <map>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using ruletest::DraftNotation;
using testing::RuleEditorTestHost;

std::optional<QString> named(const char* name) {
    return QString::fromUtf8(name);
}

QAction* menuAction(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

QPoint centreIn(QWidget* widget, QWidget* editor) {
    return widget->mapTo(editor, widget->rect().center());
}

TEST(RuleEditorView, ApplyRunsTheMutationOnceOnTheHostsDraft) {
    DraftNotation names;
    const RuleDraft start = names.build("and[A, B]");
    std::vector<std::pair<RuleDraft, std::optional<QString>>> received;
    RuleEditorView view(start, {}, true, [&](const RuleDraft& draft, const std::optional<QString>& name) {
        received.emplace_back(draft, name);
    });
    int runs = 0;
    std::optional<Uuid> added;
    view.apply(named("Add Condition"), [&](RuleDraft& draft) {
        ++runs;
        added = draft.add(RuleDraftItem::Empty{}, RuleOperator::And);
    });
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(added) << "set as soon as apply returns";
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].second, named("Add Condition"));
    EXPECT_TRUE(received[0].first.item(*added));
    EXPECT_EQ(view.draft(), start) << "the host stores the draft, not the editor";

    view.apply(named("Change Operator"), [](RuleDraft&) {});
    ASSERT_EQ(received.size(), 2U) << "an edit that changes nothing still reaches the host";
    EXPECT_EQ(received[1].first, start);

    // Without a host callback, the editor keeps the edit and drops the name.
    RuleEditorView alone(start, {}, true, {});
    alone.apply(named("Change Operator"), [](RuleDraft& draft) { draft.setOperator(RuleOperator::Or); });
    EXPECT_EQ(alone.draft().root.op, RuleOperator::Or);
}

TEST(RuleEditorView, EditsCarryTheirUndoNames) {
    RuleEditorTestHost host(RuleDraft{});
    ASSERT_TRUE(host.view->emptyText());
    EXPECT_EQ(host.view->emptyText()->text(),
              "Add a condition with And or Or to choose the mail this folder holds.");

    // "And" adds an empty condition without a name, and its picker opens 0.15 s later.
    host.view->insertEmptyCondition(RuleOperator::And);
    ASSERT_EQ(host.edits.size(), 1U);
    EXPECT_EQ(host.edits[0].name, std::nullopt);
    host.settle(100ms);
    EXPECT_EQ(host.picker->menu(), nullptr);
    host.settle(60ms);
    ASSERT_TRUE(host.picker->menu());
    EXPECT_EQ(host.view->openPickerRowId(), std::nullopt) << "the request is taken once";
    menuAction(host.picker->menu(), "Receipts")->trigger();
    host.picker->menu()->close();
    host.settle(100ms);
    ASSERT_EQ(host.edits.size(), 2U) << "the removal check after a pick changes nothing";
    EXPECT_EQ(host.edits[1].name, named("Add Condition"));
    EXPECT_EQ(DraftNotation::render(host.draft), "and[Receipts]");

    const Uuid row = host.draft.root.items[0].id;
    host.view->rowView(row)->openPicker();
    menuAction(host.picker->menu(), "Inbox")->trigger();
    host.picker->menu()->close();
    host.settle(100ms);
    ASSERT_EQ(host.edits.size(), 3U);
    EXPECT_EQ(host.edits[2].name, named("Change Label"));
    EXPECT_EQ(DraftNotation::render(host.draft), "and[Inbox]");

    // A label condition switched to a date is "last 90 days".
    host.view->rowView(row)->chooseDateKind();
    ASSERT_EQ(host.edits.size(), 4U);
    EXPECT_EQ(host.edits[3].name, named("Change Condition"));
    EXPECT_EQ(DraftNotation::render(host.draft), "and[@90]");
    host.settle();

    // Back to a label: unnamed, the picker opens, and dismissing it removes the row after 0.05 s.
    host.view->rowView(row)->chooseLabelKind();
    ASSERT_EQ(host.edits.size(), 5U);
    EXPECT_EQ(host.edits[4].name, std::nullopt);
    host.settle(160ms);
    ASSERT_TRUE(host.picker->menu());
    host.picker->menu()->close();
    host.settle(40ms);
    EXPECT_EQ(host.edits.size(), 5U);
    host.settle(20ms);
    ASSERT_EQ(host.edits.size(), 6U);
    EXPECT_EQ(host.edits[5].name, std::nullopt);
    EXPECT_TRUE(host.draft.root.items.empty());
}

TEST(RuleEditorView, TheKindMenuShowsTheLabelAndDateSymbols) {
    RuleEditorTestHost host(RuleDraft{});
    host.view->insertEmptyCondition(RuleOperator::And);
    host.settle(200ms);
    if (host.picker->menu()) {
        menuAction(host.picker->menu(), "Receipts")->trigger();
        host.picker->menu()->close();
    }
    host.settle(100ms);
    ASSERT_FALSE(host.draft.root.items.empty());
    RuleRowView* row = host.view->rowView(host.draft.root.items[0].id);
    ASSERT_NE(row, nullptr);
    auto* kind = row->findChild<QToolButton*>("ruleKindMenu");
    ASSERT_NE(kind, nullptr);
    EXPECT_FALSE(kind->icon().isNull()) << "a drawn label symbol, not a stand-in character";
    EXPECT_FALSE(kind->text().contains(QStringLiteral("\u25C7")));
    ASSERT_NE(kind->menu(), nullptr);
    for (QAction* action : kind->menu()->actions()) {
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    }

    // The buttons the rule editor draws itself show the keyboard focus.
    host.view->window()->show();
    QApplication::setActiveWindow(host.view->window());
    for (QAbstractButton* button : row->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        button->clearFocus();
        QApplication::processEvents();
        const QImage without = button->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_TRUE(button->hasFocus()) << button->metaObject()->className();
        EXPECT_NE(button->grab().toImage(), without)
            << button->metaObject()->className() << " " << button->accessibleName().toStdString();
    }
}

// A rebuild asked for while a row's menu is open (a sync ending, labels refreshed) waits until the
// menu has closed: the user is choosing from it, and the button that opened it may still be
// inside its click.
TEST(RuleEditorView, RowsAreNotReplacedUnderAnOpenMenu) {
    DraftNotation names;
    RuleEditorTestHost host(names.build("and[A, B]"));
    QPointer<RuleRowView> row = host.view->rowView(names.id("A"));
    ASSERT_TRUE(row);
    QPointer<QToolButton> kind = row->findChild<QToolButton*>("ruleKindMenu");
    ASSERT_TRUE(kind && kind->menu());
    kind->menu()->popup(kind->mapToGlobal(QPoint(0, kind->height())));
    ASSERT_TRUE(testing::waitUntil([&] { return QApplication::activePopupWidget() == kind->menu(); }));

    host.view->setContext(host.context());
    host.settle();
    EXPECT_TRUE(row) << "the row went while its menu was open";
    EXPECT_TRUE(kind && kind->menu()->isVisible());

    kind->menu()->close();
    EXPECT_TRUE(testing::waitUntil([&] { return !row; })) << "the rebuild runs once the menu has closed";
    EXPECT_NE(host.view->rowView(names.id("A")), nullptr);
}

TEST(RuleEditorView, GroupAndRemoveEditsAreNamedAsTheirTable) {
    DraftNotation names;
    RuleEditorTestHost host(names.build("and[A, G=or[B, C], @7]"));
    // "Or" on an `and` root nests the last item with the new one; no name.
    host.view->insertEmptyCondition(RuleOperator::Or);
    EXPECT_EQ(host.edits.back().name, std::nullopt);
    EXPECT_EQ(DraftNotation::render(host.draft), "and[A, or[B, C], or[@7, _]]");
    host.settle(200ms);
    host.picker->menu()->close();
    host.settle(100ms);
    EXPECT_EQ(DraftNotation::render(host.draft), "and[A, or[B, C], @7]") << "abandoned, it is removed";

    RuleGroupCard* card = host.view->groupCard(names.id("G"));
    ASSERT_TRUE(card);
    card->addButton()->click();
    host.settle();
    EXPECT_EQ(host.edits.back().name, std::nullopt);
    EXPECT_EQ(DraftNotation::render(host.draft), "and[A, or[B, C, _], @7]");
    host.settle(200ms);
    host.picker->menu()->close();
    host.settle(100ms);

    host.view->rowView(names.id("A"))->removeButton()->click();
    EXPECT_EQ(host.edits.back().name, named("Remove Condition"));
    host.settle();
    host.view->groupCard(names.id("G"))->removeButton()->click();
    EXPECT_EQ(host.edits.back().name, named("Remove Group"));
    EXPECT_EQ(DraftNotation::render(host.draft), "and[@7]");
}

TEST(RuleEditorView, TheRootHeaderChangesTheOperator) {
    DraftNotation names;
    RuleEditorTestHost host(names.build("and[A, B]"));
    auto* menu = host.view->findChild<RuleOperatorMenu*>();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->text(), "All of");
    EXPECT_EQ(menu->toolTip(), "Every item below must match. Click to match any of them.");
    QAction* any = menuAction(menu->menu(), "Any");
    ASSERT_TRUE(any);
    EXPECT_FALSE(any->isChecked());
    EXPECT_TRUE(menuAction(menu->menu(), "All")->isChecked());
    any->trigger();
    ASSERT_EQ(host.edits.size(), 1U);
    EXPECT_EQ(host.edits[0].name, named("Change Operator"));
    host.settle();
    EXPECT_EQ(host.view->findChild<RuleOperatorMenu*>()->text(), "Any of");

    RuleEditorTestHost single(names.build("and[A]"));
    EXPECT_EQ(single.view->findChild<RuleOperatorMenu*>(), nullptr) << "one condition shows no header";
}

TEST(RuleEditorView, ReadOnlyRowsAndLabelTitles) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    RuleDraft draft;
    draft.root.op = RuleOperator::And;
    draft.root.items.emplace_back(RuleDraftLabel("acc", "Label_1", "Receipts", "#2da44e"));
    draft.root.items.emplace_back(RuleDraftLabel("acc", "Label_9", "Gone", "#ff0000"));
    draft.root.items.emplace_back(RuleTimeRange{RuleTimeRange::After{"2025-03-05"}});
    RuleEditorTestHost host(draft, false);
    host.picker->setCount("acc", "Label_1", 1234);
    host.settle();
    const auto titles = host.view->findChildren<RuleLabelTitle*>();
    ASSERT_EQ(titles.size(), 2);
    EXPECT_FALSE(titles[0]->nameLabel()->font().strikeOut());
    EXPECT_EQ(titles[0]->toolTip(), "Receipts: 1,234 conversations in Gmail");
    EXPECT_TRUE(titles[1]->nameLabel()->font().strikeOut()) << "the label no longer exists";
    EXPECT_EQ(titles[1]->toolTip(), "Gone (no longer in Gmail)");
    bool shownCount = false;
    for (QLabel* label : titles[0]->findChildren<QLabel*>()) {
        shownCount = shownCount || label->text() == "1.2K";
    }
    EXPECT_TRUE(shownCount);
    bool sentence = false;
    for (QLabel* label : host.view->findChildren<QLabel*>()) {
        sentence = sentence || label->text() == "received after Mar 5, 2025";
    }
    EXPECT_TRUE(sentence);
    EXPECT_EQ(host.view->findChild<RuleAddButton*>(), nullptr);

    RuleEditorContext accounts = host.context();
    accounts.showsAccounts = true;
    const RuleDraftLabel receipts("acc", "Label_1", "Receipts");
    EXPECT_EQ(RuleLabelTitle::dotColor(receipts, accounts), accountColor("acc@example.com"));
    EXPECT_EQ(RuleLabelTitle::helpText(receipts, accounts),
              "Receipts in acc@example.com: 1,234 conversations in Gmail");
    EXPECT_EQ(RuleLabelTitle::dotColor(RuleDraftLabel("acc", "x", "x", "#12345"), {}), std::nullopt);
    EXPECT_EQ(compactCount(999), "999");
    EXPECT_EQ(compactCount(1'500'000), "1.5M");
}

TEST(RuleEditorView, DraggingTheThirdConditionAboveTheFirst) {
    DraftNotation names;
    RuleEditorTestHost host(names.build("and[A, B, C]"));
    RuleRowView* third = host.view->rowView(names.id("C"));
    auto* handle = third->findChild<RuleDragHandle*>();
    ASSERT_TRUE(handle);
    const QPoint grip = centreIn(handle, host.view);
    const int firstTop = host.view->rowView(names.id("A"))->mapTo(host.view, QPoint(0, 0)).y();

    host.press(handle, handle->rect().center());
    host.moveTo(grip + QPoint(0, -2));
    EXPECT_EQ(host.view->dragModel().dragging(), std::nullopt) << "under the 3 px threshold";
    host.moveTo(grip + QPoint(0, -4));
    EXPECT_EQ(host.view->dragModel().dragging(), names.id("C"));
    host.moveTo(QPoint(grip.x(), firstTop + 2));
    EXPECT_EQ(DraftNotation::render(host.view->shownDraft()), "and[C, A, B]");
    ASSERT_TRUE(host.view->dragPreview());
    EXPECT_TRUE(host.view->dragPreview()->isVisible());
    testing::saveScreenshot(&host.window, "rule-editor-mid-drag");
    host.release(QPoint(grip.x(), firstTop + 2));

    ASSERT_EQ(host.edits.size(), 1U);
    EXPECT_EQ(host.edits[0].name, named("Move Condition"));
    EXPECT_EQ(DraftNotation::render(host.draft), "and[C, A, B]");
    EXPECT_EQ(host.view->dragModel().dragging(), std::nullopt);
    EXPECT_EQ(host.view->dragPreview(), nullptr);
}

TEST(RuleEditorView, DroppingAConditionOntoAnotherMakesAGroup) {
    DraftNotation names;
    RuleEditorTestHost host(names.build("and[A, B, C]"));
    auto* handle = host.view->rowView(names.id("A"))->findChild<RuleDragHandle*>();
    const QPoint grip = centreIn(handle, host.view);
    const QPoint second = centreIn(host.view->rowView(names.id("B")), host.view);
    host.press(handle, handle->rect().center());
    host.moveTo(grip + QPoint(0, 5));
    host.moveTo(QPoint(grip.x(), second.y()));
    EXPECT_EQ(host.view->dragModel().groupTarget(), names.id("B"));
    RuleRowView* target = host.view->rowView(names.id("B"));
    ASSERT_TRUE(target && target->badge());
    EXPECT_EQ(target->badge()->text(), "+ Any of") << "the opposite of the root's `and`";
    testing::saveScreenshot(&host.window, "rule-editor-group-target");
    host.settle(130ms);
    EXPECT_EQ(DraftNotation::render(host.view->shownDraft()), "and[or[B, A], C]");
    host.release(QPoint(grip.x(), second.y()));
    ASSERT_EQ(host.edits.size(), 1U);
    EXPECT_EQ(host.edits[0].name, named("Create Group"));
    EXPECT_EQ(DraftNotation::render(host.draft), "and[or[B, A], C]");
}

TEST(RuleEditorView, ADragEndingWhereItBeganOrWhileNotEditingChangesNothing) {
    DraftNotation names;
    RuleEditorTestHost host(names.build("and[A, B, C]"));
    auto* handle = host.view->rowView(names.id("B"))->findChild<RuleDragHandle*>();
    const QPoint grip = centreIn(handle, host.view);
    host.press(handle, handle->rect().center());
    host.moveTo(grip + QPoint(0, 6));
    host.moveTo(grip);
    host.release(grip);
    EXPECT_TRUE(host.edits.empty());
    EXPECT_EQ(host.view->dragModel().dragging(), std::nullopt);

    host.view->setEditing(false);
    host.settle();
    host.press(host.view, grip);
    host.moveTo(grip + QPoint(0, 60));
    EXPECT_EQ(host.view->dragModel().dragging(), std::nullopt);
    host.release(grip + QPoint(0, 60));
    EXPECT_TRUE(host.edits.empty());
}

TEST(RuleEditorView, ScreenshotOfThreeConditionsAndOneGroup) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    RuleDraft draft;
    draft.root.op = RuleOperator::And;
    draft.root.items.emplace_back(RuleDraftLabel("acc", "INBOX", "INBOX"));
    draft.root.items.emplace_back(RuleDraftLabel("acc", "Label_1", "Receipts", "#2da44e"));
    draft.root.items.emplace_back(RuleTimeRange{RuleTimeRange::LastDays{30}});
    RuleDraftGroup group{RuleOperator::Or, {}};
    group.items.emplace_back(RuleDraftLabel("acc", "Label_2", "Travel", "#d4a72c"));
    group.items.emplace_back(RuleDraftLabel("acc", "Label_3", "Work", "#8250df"));
    draft.root.items.emplace_back(std::move(group));
    RuleEditorTestHost host(draft);
    host.picker->setCount("acc", "INBOX", 1234);
    host.settle();
    EXPECT_EQ(host.view->findChildren<RuleRowView*>().size(), 5);
    EXPECT_EQ(host.view->findChildren<RuleGroupCard*>().size(), 1);
    testing::saveScreenshot(&host.window, "rule-editor-three-conditions-one-group");
}

TEST(RuleEditorView, EditedLabelNamesShowWholeWhenTheRowHasRoom) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    RuleDraft draft;
    draft.root.op = RuleOperator::And;
    draft.root.items.emplace_back(RuleDraftLabel("acc", "Label_4", "Receipts/2026"));
    draft.root.items.emplace_back(RuleDraftLabel("acc", "INBOX", "INBOX"));
    draft.root.items.emplace_back(RuleDraftLabel("acc", "Label_5", QString(60, u'L').toStdString()));
    RuleEditorTestHost host{RuleDraft{}};
    host.labels.push_back(LabelRecord{"acc", "Label_4", "Receipts/2026", "user", "#2da44e"});
    host.labels.push_back(
        LabelRecord{"acc", "Label_5", QString(60, u'L').toStdString(), "user", std::nullopt});
    host.window.resize(500 + 32, 420);
    host.draft = draft;
    host.view->setDraft(draft);
    host.picker->setCount("acc", "INBOX", 1234);
    host.settle();

    std::map<QString, const ElidedLabel*> names;
    for (const auto* title : host.view->findChildren<RuleLabelTitle*>()) {
        const auto* name = title->findChild<ElidedLabel*>();
        names[name->fullText()] = name;
    }
    ASSERT_EQ(names.size(), 3U);
    EXPECT_FALSE(names.at("Receipts/2026")->isElided()) << names.at("Receipts/2026")->text().toStdString();
    EXPECT_FALSE(names.at("Inbox")->isElided()) << names.at("Inbox")->text().toStdString();
    // Only a name wider than the row is cut, and it then takes the row's room.
    const ElidedLabel* longName = names.at(QString(60, u'L'));
    EXPECT_TRUE(longName->isElided());
    EXPECT_GT(longName->width(), 300);
    // A count that comes after the row is made widens the button, not cuts the name.
    host.window.hide();
    host.view->setDraft(RuleDraft{});
    host.settle();
    host.view->setDraft(draft);
    host.picker->setCount("acc", "Label_4", 3);
    host.window.show();
    host.settle();
    for (const auto* title : host.view->findChildren<RuleLabelTitle*>()) {
        const auto* name = title->findChild<ElidedLabel*>();
        if (name->fullText() == "Receipts/2026") {
            EXPECT_FALSE(name->isElided()) << name->text().toStdString();
        }
    }
    testing::saveScreenshot(&host.window, "rule-editor-editing-label-names");
}

TEST(RuleEditorView, BadInputKeepsAValidDraft) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // A rule nested deeper than anyone would draw.
    RuleDraftGroup inner{RuleOperator::And, {}};
    inner.items.emplace_back(RuleDraftLabel("acc", "Label_1", "Receipts"));
    inner.items.emplace_back(RuleTimeRange{RuleTimeRange::After{"9999-12-31"}});
    for (int depth = 0; depth < 12; ++depth) {
        RuleDraftGroup outer{depth % 2 ? RuleOperator::And : RuleOperator::Or, {}};
        outer.items.emplace_back(RuleDraftLabel("acc", "Label_9", "Gone"));
        outer.items.emplace_back(std::move(inner));
        inner = std::move(outer);
    }
    RuleDraft draft(std::move(inner));
    draft.root.items.emplace_back(RuleTimeRange{RuleTimeRange::Before{"0001-01-01"}});
    draft.root.items.emplace_back(RuleTimeRange{RuleTimeRange::After{"2025-02-30"}});
    RuleEditorTestHost host(draft);
    EXPECT_EQ(host.view->findChildren<RuleGroupCard*>().size(), 12);

    // Dates outside the calendar's range open it without writing anything.
    for (RuleTimeValue* value : host.view->findChildren<RuleTimeValue*>()) {
        if (QWidget* calendar = value->openCalendar()) {
            calendar->close();
        }
    }
    host.settle();
    EXPECT_TRUE(host.edits.empty());

    // A drag cut short by a popup commits nothing; neither does one released far outside.
    const Uuid last = host.draft.root.items.back().id;
    auto* handle = host.view->rowView(last)->findChild<RuleDragHandle*>();
    const QPoint grip = centreIn(handle, host.view);
    host.press(handle, handle->rect().center());
    host.moveTo(grip + QPoint(0, -40));
    ASSERT_TRUE(host.view->dragModel().dragging());
    QMenu popup(host.view);
    popup.addAction("Interrupt");
    popup.popup(QPoint(0, 0));
    host.settle();
    popup.close();
    host.release(grip + QPoint(0, -40));
    EXPECT_EQ(host.view->dragModel().dragging(), std::nullopt);
    EXPECT_TRUE(host.edits.empty());

    host.press(handle = host.view->rowView(last)->findChild<RuleDragHandle*>(), QPoint(12, 12));
    host.moveTo(grip + QPoint(0, 6));
    host.release(QPoint(-5000, 9000));
    EXPECT_EQ(host.view->dragModel().dragging(), std::nullopt);
    EXPECT_EQ(DraftNotation::render(host.draft), DraftNotation::render(draft));
}

} // namespace
} // namespace corvane
