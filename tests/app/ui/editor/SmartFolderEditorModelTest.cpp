#include "app/ui/editor/SmartFolderEditorModel.h"

#include "tests/app/ui/editor/EditorTestFixture.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

class SmartFolderEditorModelTest : public ::testing::Test, public EditorTestFixture {
protected:
    // An editing model of a stored Smart Folder over Receipts, with a change counter.
    std::unique_ptr<SmartFolderEditorModel> editing(const MappingRecord& record) {
        auto model = std::make_unique<SmartFolderEditorModel>(*state, record);
        model->onChangesChanged = [this](bool changes) { reports.push_back(changes); };
        model->startEditing();
        return model;
    }

    // The "And"/"Or" buttons' unnamed edit: an empty row appended to the root.
    static RuleDraft withEmptyRow(RuleDraft draft, Uuid* rowId = nullptr) {
        const auto id = draft.add(RuleDraftItem::Empty{}, RuleOperator::Or);
        if (rowId) {
            *rowId = id;
        }
        return draft;
    }

    std::vector<bool> reports;
};

TEST_F(SmartFolderEditorModelTest, ANewModelShowsOneEmptyRowAndAStoredOneStartsReadOnly) {
    SmartFolderEditorModel fresh(*state, std::nullopt);
    EXPECT_TRUE(fresh.isEditing());
    EXPECT_TRUE(fresh.isNew());
    ASSERT_TRUE(fresh.draft());
    ASSERT_EQ(fresh.draft()->root.items.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<RuleDraftItem::Empty>(fresh.draft()->root.items[0].node));
    EXPECT_TRUE(fresh.form().tokens.empty());
    EXPECT_FALSE(fresh.form().hasChanges(fresh.saved()));

    SmartFolderEditorModel stored(*state, mapping({receipts}));
    EXPECT_FALSE(stored.isEditing());
    EXPECT_EQ(stored.form().name, "Receipts");
}

TEST_F(SmartFolderEditorModelTest, ChangeReportsAreFlipsOnly) {
    auto model = editing(mapping({receipts}));
    auto changed = model->form();
    changed.includeRawEml = true;
    model->setForm(changed);
    model->setForm(changed);
    model->setForm(model->saved());
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

TEST_F(SmartFolderEditorModelTest, AnEmptyRowThenItsLabelIsOneAddConditionStep) {
    auto model = editing(mapping({receipts}));
    const auto before = *model->draft();
    Uuid row;
    model->applyRuleEdit(withEmptyRow(before, &row), std::nullopt, &undo);
    EXPECT_EQ(model->undoStack().count(), 0);
    model->applyRuleEdit(withLabel(*model->draft(), row, trips), QString("Add Condition"), &undo);

    ASSERT_EQ(model->undoStack().count(), 1);
    EXPECT_EQ(undo.undoText(), "Add Condition");
    EXPECT_EQ(model->form().tokens.size(), 3u);
    undo.undo();
    EXPECT_EQ(*model->draft(), before) << "back to the rule without the row and without the label";
    EXPECT_EQ(model->form().tokens.size(), 1u);
    EXPECT_FALSE(model->form().hasChanges(model->saved()));
    undo.redo();
    EXPECT_EQ(model->form().tokens.size(), 3u);
}

TEST_F(SmartFolderEditorModelTest, AnEmptyRowRemovedAgainIsARemoveStepUnlessTheRuleWasEmpty) {
    const struct {
        const char* name;
        bool ruleHasTokens;
        int steps;
    } cases[] = {{"a rule with a label", true, 1}, {"an empty rule", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = editing(mapping({receipts}));
        if (!c.ruleHasTokens) {
            model->startAgainWithLabels(); // keeps Receipts; then drop it by hand
            model->writeBoundDraft(RuleDraft(RuleDraftGroup{RuleOperator::Or, {}}));
            ASSERT_TRUE(model->form().tokens.empty());
        }
        const auto before = *model->draft();
        model->applyRuleEdit(withEmptyRow(before), std::nullopt, &undo);
        model->applyRuleEdit(before, std::nullopt, &undo);
        EXPECT_EQ(model->undoStack().count(), c.steps);
        if (c.steps) {
            EXPECT_EQ(model->undoStack().undoText(), "Remove Condition");
            model->undoStack().undo();
            EXPECT_EQ(*model->draft(), before);
        }
        model->clearUndo(&undo);
    }
}

TEST_F(SmartFolderEditorModelTest, TwoEmptyRowsInARowRegisterOneRemoveStepAndASecondSnapshot) {
    auto model = editing(mapping({receipts}));
    const auto before = *model->draft();
    const auto first = withEmptyRow(before);
    model->applyRuleEdit(first, std::nullopt, &undo);
    Uuid second;
    model->applyRuleEdit(withEmptyRow(first, &second), std::nullopt, &undo);
    EXPECT_EQ(model->undoStack().count(), 1);
    EXPECT_EQ(model->undoStack().undoText(), "Remove Condition");
    // No snapshot is pending: the next unnamed edit takes a new one and registers nothing.
    model->applyRuleEdit(withEmptyRow(*model->draft()), std::nullopt, &undo);
    EXPECT_EQ(model->undoStack().count(), 1);
}

TEST_F(SmartFolderEditorModelTest, UndoAfterCancelChangesNothing) {
    const auto record = mapping({receipts});
    auto model = editing(record);
    const auto stored = *model->draft();
    Uuid row;
    model->applyRuleEdit(withEmptyRow(stored, &row), std::nullopt, &undo);
    model->applyRuleEdit(withLabel(*model->draft(), row, trips), QString("Add Condition"), &undo);
    ASSERT_TRUE(undo.canUndo());

    model->endEditing(record); // Cancel
    EXPECT_FALSE(undo.canUndo());
    undo.undo();
    EXPECT_FALSE(model->isEditing());
    EXPECT_EQ(model->form().tokens.size(), 1u);
    EXPECT_FALSE(model->form().hasChanges(model->saved()));
    EXPECT_FALSE(undo.canRedo());
}

TEST_F(SmartFolderEditorModelTest, UpdateMergesChangesMadeElsewhere) {
    const auto record = mapping({receipts});
    auto model = editing(record);

    auto statusOnly = record;
    statusOnly.status = "paused";
    statusOnly.lastSyncAt = 42;
    const auto form = model->form();
    model->update(statusOnly);
    EXPECT_EQ(model->mapping(), statusOnly);
    EXPECT_FALSE(model->form().hasChanges(form));
    EXPECT_TRUE(model->isEditing());

    model->editForm([](SmartFolderForm& f) { f.includeRawEml = true; });
    auto renamed = statusOnly;
    renamed.displayName = "Bills";
    model->update(renamed);
    EXPECT_EQ(model->form().name, "Bills");
    EXPECT_EQ(model->saved().name, "Bills");
    EXPECT_TRUE(model->form().includeRawEml) << "the other edit stays";

    // A changed rule without unsaved edits reloads and drops the undo history.
    model->editForm([](SmartFolderForm& f) { f.includeRawEml = false; });
    Uuid row;
    model->applyRuleEdit(withEmptyRow(*model->draft(), &row), std::nullopt, &undo);
    model->applyRuleEdit(withLabel(*model->draft(), row, trips), QString("Add Condition"), &undo);
    model->undoStack().undo();
    ASSERT_FALSE(model->form().hasChanges(model->saved()));
    auto newRule = mapping({receipts, trips}, "Bills");
    model->update(newRule);
    EXPECT_EQ(model->form().tokens.size(), 3u);
    EXPECT_EQ(model->undoStack().count(), 0);
}

TEST_F(SmartFolderEditorModelTest, StartAgainKeepsEachLabelOnceWithItsCurrentName) {
    auto record = mapping({receipts, trips});
    // Receipts twice, then a trailing operator: not a rule.
    auto tokens = RuleToken::restored(record, {});
    tokens.emplace_back(RuleToken::Op{"OR"}, "OR");
    tokens.emplace_back(RuleToken(receipts));
    tokens.emplace_back(RuleToken::Op{"AND"}, "AND");
    record.ruleJSON = RuleToken::encodedRule(tokens);
    auto model = editing(record);
    EXPECT_FALSE(model->draft());
    model->applyRuleEdit(RuleDraft::fromLabels({RuleDraftLabel::from(inbox)}), QString("Add Condition"),
                         &undo);
    EXPECT_EQ(model->undoStack().count(), 0) << "an unparsed rule takes no edits";

    model->startAgainWithLabels();
    ASSERT_TRUE(model->draft());
    const auto labels = model->draft()->allLabels();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].labelId, "Label_1");
    EXPECT_EQ(labels[1].labelId, "Label_2");
}

TEST_F(SmartFolderEditorModelTest, ASeedFromASystemLabelIsNotAnEdit) {
    SmartFolderEditorModel model(*state, std::nullopt, {RuleToken(inbox)});
    ASSERT_TRUE(model.draft());
    EXPECT_EQ(model.draft()->allLabels().at(0).name, "Inbox");
    EXPECT_EQ(model.form().name, "Inbox");
    EXPECT_FALSE(model.form().hasChanges(model.saved()))
        << "the seed's readable names are part of what was saved";
}

TEST_F(SmartFolderEditorModelTest, ContextShowsAccountsWithTwoAccountsAndLooksLabelsUp) {
    auto model = editing(mapping({receipts}));
    EXPECT_FALSE(model->ruleEditorContext().showsAccounts);
    addSecondAccount();
    const auto context = model->ruleEditorContext();
    EXPECT_TRUE(context.showsAccounts);
    EXPECT_EQ(context.record(RuleDraftLabel::from(trips)), trips);
    EXPECT_FALSE(context.record(RuleDraftLabel("ada@example.com", "Gone", "Gone")));
    EXPECT_EQ(context.accountEmail("nobody"), "nobody");
}

TEST_F(SmartFolderEditorModelTest, BadInputIsShownAsFarAsItGoes) {
    // A rule naming a label that no longer exists keeps its stored name.
    auto record = mapping({LabelRecord{"ada@example.com", "Label_gone", "Old name", "user", std::nullopt}});
    record.outputPath = "/no/such/folder/anywhere";
    auto model = editing(record);
    ASSERT_TRUE(model->draft());
    EXPECT_EQ(model->draft()->allLabels().at(0).name, "Old name");
    EXPECT_FALSE(model->settings()) << "nothing to save without the label among the accounts'";

    // A long name and a long history.
    model->rename(std::string(1000, 'x'));
    EXPECT_EQ(model->form().name.size(), 1000u);
    RuleDraft draft = *model->draft();
    for (int step = 0; step < 10000; ++step) {
        draft.setOperator(toggled(draft.root.op));
        model->applyRuleEdit(draft, QString("Change Operator"), &undo);
    }
    EXPECT_EQ(model->undoStack().count(), 10000);
    model->clearUndo(&undo);
    EXPECT_EQ(model->undoStack().count(), 0);
    EXPECT_EQ(model->registeredUndoManager(), nullptr);
}

} // namespace
} // namespace corvane::testing
