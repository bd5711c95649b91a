#include "app/ui/editor/SmartFolderEditorStore.h"

#include "tests/app/ui/editor/EditorTestFixture.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <filesystem>
#include <fstream>

namespace corvane::testing {
namespace {

class SmartFolderEditorStoreTest : public ::testing::Test, public EditorTestFixture {
protected:
    static void oneTurn() { QCoreApplication::processEvents(); }

    SmartFolderEditorStore store;
};

TEST_F(SmartFolderEditorStoreTest, UnsavedIdsFollowOneTurnLaterAndARevertedEditLeaves) {
    const auto record = mapping({receipts});
    auto& model = store.editor(record, *state);
    EXPECT_EQ(&store.editor(record, *state), &model);

    model.editForm([](SmartFolderForm& f) { f.name = "Bills"; });
    EXPECT_TRUE(store.unsavedIds().empty()) << "not before the turn ends";
    oneTurn();
    EXPECT_EQ(store.unsavedIds(), std::set<std::string>{record.id});

    model.editForm([](SmartFolderForm& f) { f.name = "Receipts"; });
    oneTurn();
    EXPECT_TRUE(store.unsavedIds().empty());

    // The new Smart Folder's edits never count.
    store.beginNew({}, *state);
    store.newFolder()->rename("Anything");
    oneTurn();
    EXPECT_TRUE(store.unsavedIds().empty());
}

TEST_F(SmartFolderEditorStoreTest, AKeptModelTakesTheRecordChangedWhileItWasNotShown) {
    const auto record = mapping({receipts});
    auto& model = store.editor(record, *state);
    auto renamed = record;
    renamed.displayName = "Renamed in the sidebar";
    auto& again = store.editor(renamed, *state);
    EXPECT_EQ(&again, &model);
    again.startEditing();
    again.editForm([](SmartFolderForm& f) { f.includeRawEml = true; });
    auto settings = again.settings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->displayName, "Renamed in the sidebar")
        << "a later save must not write the old name back";
}

TEST_F(SmartFolderEditorStoreTest, BeginNewKeepsAnEditedDraftAndReplacesAnUntouchedOne) {
    store.beginNew({RuleToken(inbox)}, *state);
    auto* first = store.newFolder();
    ASSERT_TRUE(first);
    // The seed is not an edit, so another label's "New Smart Folder…" replaces it.
    store.beginNew({RuleToken(receipts)}, *state);
    auto* second = store.newFolder();
    EXPECT_EQ(second->form().name, "Receipts");

    second->rename("Mine");
    store.beginNew({RuleToken(trips)}, *state);
    EXPECT_EQ(store.newFolder(), second);
    EXPECT_EQ(store.newFolder()->form().name, "Mine");
}

TEST_F(SmartFolderEditorStoreTest, PruneDropsModelsAndMarksOfGoneSmartFolders) {
    const auto record = mapping({receipts});
    store.editor(record, *state).rename("Edited");
    oneTurn();
    ASSERT_FALSE(store.unsavedIds().empty());
    store.prune({});
    EXPECT_TRUE(store.unsavedIds().empty());
    EXPECT_EQ(store.existingEditor(record.id), nullptr);
}

class EditorSavingTest : public SmartFolderEditorStoreTest {};

TEST_F(EditorSavingTest, CanSaveNeedsALabelANameAndAFolder) {
    SmartFolderEditorModel model(*state, std::nullopt, {RuleToken(receipts)});
    EXPECT_FALSE(model.canSave()) << "no folder";
    model.editForm([&](SmartFolderForm& f) { f.choseOutputFolder(folder.path()); });
    EXPECT_TRUE(model.canSave());

    model.rename("   ");
    EXPECT_FALSE(model.canSave());
    model.rename("Receipts");

    // Only date conditions: no label.
    model.applyDraft(*RuleDraft::parse({RuleToken(RuleToken::TimeRange{"last 7 days"}, "last 7 days")}),
                     {RuleToken(RuleToken::TimeRange{"last 7 days"}, "last 7 days")});
    EXPECT_FALSE(model.canSave());

    SmartFolderEditorModel stored(*state, mapping({receipts}));
    stored.startEditing();
    EXPECT_FALSE(stored.canSave()) << "nothing differs from what is stored";
    stored.editForm([](SmartFolderForm& f) { f.includeRawEml = true; });
    EXPECT_TRUE(stored.canSave());
}

TEST_F(EditorSavingTest, TheSmartFoldersOwnFolderIsAcceptedWithoutTheQuestion) {
    auto record = mapping({receipts});
    std::filesystem::create_directories(*record.outputPath);
    std::ofstream(std::filesystem::path(*record.outputPath) / "mail.md") << "written by us";
    state->smartFolders().setMappings({record});
    SmartFolderEditorModel model(*state, record);
    model.startEditing();

    chooser.answers.push_back(std::filesystem::path(*record.outputPath) /
                              "."); // the same folder, spelt otherwise
    await(model.chooseOutputFolderNow());
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(model.form().outputFolderPicked);
    EXPECT_FALSE(model.form().outputFolderError);

    // Another non-empty folder is questioned; "Cancel" changes nothing.
    const auto other = folder.path() / "other";
    std::filesystem::create_directories(other);
    std::ofstream(other / "note.txt") << "x";
    std::ofstream(other / ".hidden") << "x";
    const auto before = model.form().outputFolder;
    alerts.answers.push_back(1);
    chooser.answers.push_back(other);
    await(model.chooseOutputFolderNow());
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(model.form().outputFolder, before);

    // Inside another Smart Folder's folder: the validator's problem, and no saving.
    auto neighbour = mapping({trips}, "Trips");
    neighbour.outputPath = (folder.path() / "trips").string();
    state->smartFolders().setMappings({record, neighbour});
    chooser.answers.push_back(folder.path() / "trips" / "inner");
    await(model.chooseOutputFolderNow());
    ASSERT_TRUE(model.form().outputFolderError);
    EXPECT_NE(model.form().outputFolderError->find("This folder is inside the output folder of “Trips"),
              std::string::npos);
    EXPECT_FALSE(model.canSave());
}

TEST_F(EditorSavingTest, ACancelledInstallationRestoresThePreviousSummaryChoice) {
    state->summaries().setSummarizerScriptState(SummarizerScriptState::outdated);
    SmartFolderEditorModel model(*state, mapping({receipts}));
    model.startEditing();
    int installs = 0;
    model.setScriptInstaller([&]() -> QCoro::Task<> {
        ++installs;
        co_return; // cancelled: the state stays outdated
    });
    model.setSummarization(std::string("preset-1"), false);
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(waitUntil([&] { return !model.form().summarizePresetId; }));
    EXPECT_FALSE(model.form().autoSummarize);

    // Installed: the choice stays. Clearing the preset turns automatic summaries off.
    state->summaries().setSummarizerScriptState(SummarizerScriptState::installed);
    model.setSummarization(std::string("preset-1"), true);
    EXPECT_EQ(model.form().summarizePresetId, "preset-1");
    EXPECT_TRUE(model.form().autoSummarize);
    model.setSummarization(std::nullopt, true);
    EXPECT_FALSE(model.form().autoSummarize);
    EXPECT_EQ(installs, 1);
}

} // namespace
} // namespace corvane::testing
