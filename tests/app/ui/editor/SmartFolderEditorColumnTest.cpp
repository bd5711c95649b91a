/*
 * Drives the Smart Folder editor through its real widgets, with a fake mail service and scripted
 * answers to the folder chooser and the alerts. The fixture puts one column into a window; a test
 * gives that column an editor from the store, either a new draft or a stored record, then clicks
 * and types. Results are read back from the editor's form, the widgets, the recorded alerts or the
 * database. Work on the worker threads finishes later, so tests poll with waitUntil for it and use
 * settle just for events already on their way.
 */
#include "app/ui/editor/SmartFolderEditorColumn.h"

#include "app/actions/AccountActions.h"
#include "app/actions/UserActions.h"
#include "app/state/SyncController.h"
#include "app/ui/editor/EditorTexts.h"
#include "app/ui/editor/FolderIcons.h"
#include "app/ui/editor/LabelPickerPopover.h"
#include "app/ui/editor/LocationSection.h"
#include "app/ui/editor/OutputSection.h"
#include "app/ui/editor/PostProcessingSection.h"
#include "app/ui/editor/RuleSection.h"
#include "app/ui/editor/SmartFolderEditorStore.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/rules/RuleEditorView.h"
#include "app/ui/rules/RuleRowView.h"
#include "core/gmail/FakeGmailService.h"
#include "core/storage/MappingRepository.h"
#include "core/sync/GmailSyncEngine.h"
#include "tests/app/actions/ActionsTestFixture.h"
#include "tests/app/support/Screenshot.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUndoGroup>
#include <QVBoxLayout>

namespace corvane::testing {
namespace {

// The demo account with its labels, a store and an editor column in a window of its own.
class SmartFolderEditorColumnTest : public ::testing::Test {
protected:
    // The order matters: refreshLabels has to finish before reload, and reload before the loop
    // looks for the Invoices label in the state. If that label were absent, invoices would stay an
    // empty record, which the first test checks for. The window owns the column and the button, so
    // neither is deleted by hand.
    SmartFolderEditorColumnTest() {
        useFallbackIconTheme();
        demo = fixture.addAccount(std::string(FakeGmailService::accountId));
        await(accountActions(*fixture.state).refreshLabels(std::vector<AccountRecord>{demo}));
        fixture.reload();
        for (const auto& label : fixture.state->accounts().labelsByAccount().at(demo.id)) {
            if (label.labelId == "Label_Invoices") {
                invoices = label;
            }
        }
        column = new SmartFolderEditorColumn(*fixture.state, &undo, icons, &window);
        window.resize(520, 720);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(column);
        // Stands for the rest of the main window: the sidebar and the mail list.
        elsewhere = new QPushButton("Elsewhere", &window);
        layout->addWidget(elsewhere);
    }

    // Jobs in the pool may still use the fixture's members, so they have to end before those
    // members are destroyed.
    ~SmartFolderEditorColumnTest() override { fixture.workers.pool().waitForDone(); }

    // Starts a draft and hands it to the column with two callbacks: the first records the new id
    // and drops the draft, the second just drops it. An empty seed gives a draft with no label.
    // The created id is not reset here, so a test that creates twice has to do that itself.
    void showNew(std::vector<RuleToken> seed) {
        store.beginNew(std::move(seed), *fixture.state);
        column->setEditor(store.newFolder(), {[this](const std::string& id) {
                                                  created = id;
                                                  store.clearNew();
                                              },
                                              [this] { store.clearNew(); }});
        window.show();
        QApplication::processEvents();
    }

    // Creates the folder on disk and returns its path. Calling it again with the same name gives
    // the same path, so tests also use it to spell out expected paths.
    std::filesystem::path folder(const std::string& name) {
        const auto path = fixture.folder.path() / name;
        std::filesystem::create_directories(path);
        return path;
    }

    // Creates the Smart Folder of the Invoices label in the folder through the column.
    void createInvoices(const std::string& folderName) {
        showNew({RuleToken(invoices)});
        // The answer has to be queued before the click, because the chooser takes it while the
        // click is handled.
        fixture.folderChooser.answers.push_back(folder(folderName));
        QTest::mouseClick(column->locationSection()->chooseButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return column->saveButton()->isEnabled(); }));
        column->saveNow();
        // A failed assertion here leaves just this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(waitUntil([&] { return created.has_value(); }));
    }

    // Handling one event can post others, so a few rounds are run. This doesn't wait for worker
    // threads: a result that is still being computed needs waitUntil or waitForDone first.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }

    // Members are destroyed in reverse order, so the window and its column go first, while the
    // store, icons, undo group and fixture they refer to still exist. Keep the window declared
    // after those.
    ActionsTestFixture fixture;
    AccountRecord demo;
    LabelRecord invoices;
    QUndoGroup undo;
    FolderIcons icons{fixture.workers};
    SmartFolderEditorStore store;
    QWidget window;
    SmartFolderEditorColumn* column = nullptr;
    QPushButton* elsewhere = nullptr;
    std::optional<std::string> created;
};

TEST_F(SmartFolderEditorColumnTest, CreatesASmartFolderFromTheDemoLabelAndWritesItsFiles) {
    // Stops here if the constructor didn't find the label; otherwise the failures below would
    // point at the editor instead of the missing data.
    ASSERT_FALSE(invoices.labelId.empty());
    showNew({RuleToken(invoices)});
    EXPECT_EQ(column->titleLabel()->text(), "Invoices");
    // The label already gives the draft its name, but without an output folder it can't be
    // created, and the tooltip says what is missing.
    EXPECT_FALSE(column->saveButton()->isEnabled());
    EXPECT_EQ(column->saveButton()->toolTip(), "Choose a folder");
    EXPECT_EQ(column->saveButton()->text(), "Create");

    const auto output = folder("Invoices");
    fixture.folderChooser.answers.push_back(output);
    QTest::mouseClick(column->locationSection()->chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return column->saveButton()->isEnabled(); }));
    EXPECT_EQ(column->locationSection()->nameLabel()->text(), "Invoices");
    EXPECT_EQ(fixture.folderChooser.shown.at(0).prompt, "Choose");
    settle();
    saveScreenshot(&window, "editor-new-smart-folder");

    // Ctrl+S is the window's Save while the editor is open, wherever the focus is.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Puts the focus on a widget outside the column, so the shortcut can't be reached through the
    // column's own children.
    elsewhere->setFocus();
    QTest::keyClick(elsewhere, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return created.has_value(); }));
    // The id follows from the account and the label, so it can be computed here without asking the
    // editor.
    EXPECT_EQ(*created, MappingIdentity::stableId(demo.id, "Label_Invoices"));
    // Reads the database instead of the state in memory, which proves that the record was really
    // stored.
    const auto stored = MappingRepository(fixture.state->storage().database()->dbPool()).fetch(*created);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->displayName, "Invoices");
    EXPECT_EQ(stored->outputPath, output.string());
    // A sync that is still running has to end before the test starts its own below.
    EXPECT_TRUE(waitUntil([&] { return fixture.state->syncStatus().syncingMappingIds().empty(); }));
    // The sync loop's download of the demo mail, then the Smart Folder's tree write.
    GmailSyncEngine(fixture.state->storage().database()->dbPool(),
                    std::make_shared<FakeGmailService>(demo.id, 2))
        .sync(*stored, std::chrono::system_clock::now());
    await(fixture.state->sync().syncSmartFolder(*stored));
    ASSERT_TRUE(waitUntil([&] {
        std::error_code error;
        // With an error code, a folder that can't be opened gives an empty range instead of an
        // exception, so the wait simply tries again.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(output, error)) {
            if (entry.path().extension() == ".md") {
                return true;
            }
        }
        return false;
    })) << "the first sync writes the mail";
    EXPECT_TRUE(waitUntil([&] { return fixture.state->syncStatus().syncingMappingIds().empty(); }));

    // The stored Smart Folder, read-only, then in editing mode.
    fixture.reload();
    const auto record = MappingRepository(fixture.state->storage().database()->dbPool()).fetch(*created);
    // The record is fetched again after the sync, so the editor starts from what is stored now.
    // From here on the model is the store's editor for an existing Smart Folder, not the draft.
    auto& model = store.editor(*record, *fixture.state);
    column->setEditor(&model);
    settle();
    EXPECT_TRUE(column->editButton()->isVisible());
    EXPECT_FALSE(column->saveButton()->isVisible());
    EXPECT_TRUE(column->locationSection()->revealButton()->isEnabled());
    saveScreenshot(&window, "editor-existing-smart-folder");
    QTest::mouseClick(column->editButton(), Qt::LeftButton);
    // Entering editing mode changes no value yet, so there is nothing to save.
    EXPECT_FALSE(column->saveButton()->isEnabled());
    EXPECT_EQ(column->saveButton()->toolTip(), "Save your changes (Ctrl+S)");
    // Change… opens at the folder the files go to now.
    EXPECT_EQ(column->locationSection()->chooseButton()->text(), "Change…");
    // An empty answer plays the user closing the chooser without a choice.
    fixture.folderChooser.answers.push_back(std::nullopt);
    QTest::mouseClick(column->locationSection()->chooseButton(), Qt::LeftButton);
    // The chooser has now been shown twice: once while creating and once for this change.
    ASSERT_EQ(fixture.folderChooser.shown.size(), 2u);
    EXPECT_EQ(fixture.folderChooser.shown.back().directory, output);
    EXPECT_FALSE(column->saveButton()->isEnabled()) << "a cancelled panel changes nothing";
    // One changed field is enough to enable Save. Cancel then has to both leave editing mode and
    // put that field back to its stored value.
    column->outputSection()->emlSwitch()->click();
    EXPECT_TRUE(column->saveButton()->isEnabled());
    QTest::mouseClick(column->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(model.isEditing());
    EXPECT_FALSE(model.form().includeRawEml);
}

// Create from a label that already has a Smart Folder: the draft stays, and the user is told why
// at once, whatever that Smart Folder is doing (reports about one that syncs wait until it is done).
TEST_F(SmartFolderEditorColumnTest, CreatingALabelThatHasASmartFolderKeepsTheDraftAndSaysWhyAtOnce) {
    ASSERT_NO_FATAL_FAILURE(createInvoices("First"));
    // Forgets the first id. Otherwise the check that nothing was created would see the one left
    // from the setup.
    created.reset();

    showNew({RuleToken(invoices)});
    auto* draft = store.newFolder();
    // A name of its own shows later that the refused save left the user's typing alone.
    draft->rename("My other invoices");
    fixture.folderChooser.answers.push_back(folder("Second"));
    QTest::mouseClick(column->locationSection()->chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return column->saveButton()->isEnabled(); }));
    column->saveNow();
    // There is deliberately no wait before this line: the alert has to be there when saveNow
    // returns. A waitUntil would also accept a report that comes late.
    ASSERT_EQ(fixture.alerts.shown.size(), 1u) << "told at once, before anything else runs";
    EXPECT_EQ(fixture.alerts.shown[0].message.toStdString(), "“Invoices” already uses Invoices");
    EXPECT_EQ(fixture.alerts.shown[0].informative.toStdString(),
              "Each Smart Folder starts from its own first label. Put another label first, or change "
              "“Invoices” instead.");
    settle();
    EXPECT_FALSE(created);
    // Compares pointers, so a new draft with the same content would not pass.
    ASSERT_EQ(store.newFolder(), draft) << "the draft stays open";
    EXPECT_EQ(draft->form().name, "My other invoices");
}

// Change… then Save: asked as Choose Folder… asks, saying that the files written so far stay where
// they are; Cancel leaves the Smart Folder and the editor as they were. The keyboard user's focus
// stays on the buttons, where Edit takes Save's place.
TEST_F(SmartFolderEditorColumnTest, SavingAnotherFolderAsksWhatChooseFolderAsksAndFocusStaysOnTheButtons) {
    ASSERT_NO_FATAL_FAILURE(createInvoices("First"));
    // The creation's sync must be over before the record is reloaded and edited.
    ASSERT_TRUE(waitUntil([&] { return fixture.state->syncStatus().syncingMappingIds().empty(); }));
    fixture.reload();
    const MappingRepository mappings(fixture.state->storage().database()->dbPool());
    auto& model = store.editor(*mappings.fetch(*created), *fixture.state);
    column->setEditor(&model);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(column->editButton(), Qt::LeftButton);
    fixture.folderChooser.answers.push_back(folder("Second"));
    QTest::mouseClick(column->locationSection()->chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return column->saveButton()->isEnabled(); }));
    settle();
    saveScreenshot(&window, "editor-changing-the-folder");

    // Answer 1 cancels and must leave First stored with editing still on; answer 0 accepts, stores
    // Second and ends editing. Cancel has to come first, because after the accepted round there
    // would be no edit left to save.
    const struct {
        int answer;
        std::filesystem::path stored;
        bool editing;
    } answers[] = {{1, folder("First"), true}, {0, folder("Second"), false}};
    for (const auto& [answer, stored, editing] : answers) {
        fixture.alerts.answers = {answer};
        // Remembers how many alerts came before, so the round can expect exactly one more.
        const std::size_t asked = fixture.alerts.shown.size();
        // Space on the focused button takes the keyboard's path; a mouse click would not test
        // where the focus goes afterwards.
        column->saveButton()->setFocus();
        QTest::keyClick(column->saveButton(), Qt::Key_Space);
        // The alert appears while the save is still under way, so its count alone isn't enough:
        // the stored path is settled once isSaving is false too.
        ASSERT_TRUE(waitUntil([&] { return fixture.alerts.shown.size() == asked + 1 && !model.isSaving(); }));
        EXPECT_TRUE(waitUntil([&] { return model.isEditing() == editing; }));
        const auto& alert = fixture.alerts.shown.back();
        // The question is the same in both rounds, which shows that the cancelled one changed
        // neither the old folder nor the new one.
        EXPECT_EQ(alert.message.toStdString(), "Move “Invoices” to “Second”?");
        EXPECT_EQ(alert.informative.toStdString(),
                  "Corvane will write this Smart Folder’s files to " + folder("Second").string() +
                      " from now on. Files already in " + folder("First").string() +
                      " are left where they are.");
        EXPECT_EQ(mappings.fetch(*created)->outputPath, stored.string());
    }
    settle();
    EXPECT_EQ(QApplication::focusWidget(), column->editButton()) << "Edit stands where Save was";
}

TEST_F(SmartFolderEditorColumnTest, ADraftDiscardedWhileItsFolderIconLoadsLeavesAnEmptyColumn) {
    showNew({RuleToken(invoices)});
    fixture.folderChooser.answers.push_back(folder("Icon still loading"));
    QTest::mouseClick(column->locationSection()->chooseButton(), Qt::LeftButton);
    // Waits just until the form has the folder, not until the draft could be saved, so the icon
    // may still be loading when the draft is dropped.
    ASSERT_TRUE(waitUntil([&] { return store.newFolder()->form().outputFolder.has_value(); }));
    store.clearNew();
    // The worker's job ends first, then settle delivers its result to a column whose draft is
    // already gone. That late delivery must neither crash nor bring sections back.
    fixture.workers.pool().waitForDone();
    settle();
    EXPECT_EQ(column->editor(), nullptr);
    EXPECT_EQ(column->locationSection(), nullptr);
}

TEST_F(SmartFolderEditorColumnTest, FieldsTakeTheFormWithoutLosingTheCursorAndTheRuleFollows) {
    showNew({});
    auto* types = column->outputSection()->typesField();
    // The types field has to be shown by the attachments switch before it can take the focus and
    // the keys.
    column->outputSection()->attachmentsSwitch()->click();
    ASSERT_TRUE(types->isVisible());
    types->setFocus();
    QTest::keyClicks(types, "pdf");
    // With the cursor after "p", a typed comma turns "pdf" into "p,df" and leaves the cursor at 2.
    // If the field were refilled from the form on each key with setText, the cursor would jump to
    // the end, at 4.
    types->setCursorPosition(1);
    QTest::keyClicks(types, ",");
    EXPECT_EQ(store.newFolder()->form().attachmentTypes, "p,df");
    EXPECT_EQ(types->cursorPosition(), 2);
    // Without a label in the rule, the missing label is what the tooltip asks for, and the title
    // falls back to the default name.
    EXPECT_EQ(column->saveButton()->toolTip(), "Add a label to the filters");
    EXPECT_EQ(column->titleLabel()->text(), "New Smart Folder");
    ASSERT_TRUE(column->ruleSection()->editor()->isVisible());
    EXPECT_TRUE(column->ruleSection()->editor()->isEditing());
}

TEST_F(SmartFolderEditorColumnTest, APickerOpensSearchesAndPicksWithTheKeyboard) {
    showNew({});
    auto& picker = store.newFolder()->picker();
    std::optional<LabelRecord> picked;
    // Opens the picker directly, with no label chosen beforehand. The callback stores the pick in
    // a local variable, which stays empty until Return is pressed.
    picker.open(
        column->ruleSection(), std::nullopt, [&](const LabelRecord& label) { picked = label; }, nullptr);
    settle();
    auto* popover = window.findChild<LabelPickerPopover*>();
    ASSERT_TRUE(popover);
    // Counts are loaded after the popover opens, so they have to be polled for.
    EXPECT_TRUE(waitUntil([&] { return picker.count(demo.id, "Label_Invoices").has_value(); }))
        << "counts arrive";
    settle();
    saveScreenshot(popover, "label-picker-open");
    // The search leaves one label, so a single Down is certain to land on it.
    QTest::keyClicks(popover->searchField(), "leg");
    ASSERT_EQ(popover->visibleLabels().size(), 1u);
    QTest::keyClick(popover->searchField(), Qt::Key_Down);
    // The highlighted row keeps its label's own colour dot, not one tinted with the highlight.
    auto* list = popover->findChild<QListView*>();
    ASSERT_NE(list, nullptr);
    // With nothing selected, value(0) gives an invalid index instead of reading past the end, and
    // the next line reports it.
    const QModelIndex current = list->selectionModel()->selectedIndexes().value(0);
    ASSERT_TRUE(current.isValid());
    const QRect row = list->visualRect(current);
    const QImage drawn = list->viewport()->grab().toImage();
    // The pixel lies 4 + 8 + 4 = 16 to the right of the row's left edge, at half its height. An
    // exact colour match fails as soon as the highlight is blended in, so a change to the row's
    // spacing has to be followed here.
    EXPECT_EQ(drawn.pixelColor(row.left() + 4 + 8 + 4, row.center().y()), QColor("#34C759"));
    saveScreenshot(popover, "label-picker-highlighted");
    QTest::keyClick(popover->searchField(), Qt::Key_Return);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->labelId, "Label_Legal");
}

TEST_F(SmartFolderEditorColumnTest, ALabelChosenInTheRuleEditorIsOneUndoableAddCondition) {
    showNew({});
    auto* model = store.newFolder();
    auto* editor = column->ruleSection()->editor();
    // Builds the rows now, so that rowView can find the one for the item's id.
    editor->rebuildNow();
    // Even a draft begun with no tokens has one item in its root, the row whose label button is
    // clicked below.
    const auto row = model->draft()->root.items.at(0).id;
    auto* rowView = editor->rowView(row);
    ASSERT_TRUE(rowView && rowView->labelButton());
    QTest::mouseClick(rowView->labelButton(), Qt::LeftButton);
    settle();
    auto* popover = window.findChild<LabelPickerPopover*>();
    ASSERT_TRUE(popover) << "the rule editor opens the editor's own picker";
    QTest::keyClicks(popover->searchField(), "inv");
    // Return follows the typing with no Down in between, so the search itself must have put the
    // highlight on the match.
    QTest::keyClick(popover->searchField(), Qt::Key_Return);
    settle();
    ASSERT_EQ(model->form().tokens.size(), 1u);
    EXPECT_EQ(model->form().tokens[0].labelId(), "Label_Invoices");
    EXPECT_EQ(column->titleLabel()->text(), "Invoices");
    EXPECT_TRUE(undo.canUndo());
    // A single undo has to take the condition away completely; if choosing the label had been
    // recorded as several steps, a token could remain.
    undo.undo();
    EXPECT_TRUE(model->form().tokens.empty());
    EXPECT_EQ(column->titleLabel()->text(), "Invoices") << "the name the label gave stays until typed over";
}

TEST_F(SmartFolderEditorColumnTest, TwoAccountsGetSectionsThatCollapseAndKeysStopAtTheEnds) {
    // Works on copies of the accounts and labels and hands them back through the setters. The
    // second account has one label, with a colour that can't be parsed, so drawing it is tried as
    // well.
    auto accounts = fixture.state->accounts().accounts();
    const AccountRecord other{"bob@example.com", "bob@example.com", "r", std::nullopt, 1, 1, std::nullopt};
    accounts.push_back(other);
    auto labels = fixture.state->accounts().labelsByAccount();
    labels[other.id] = {LabelRecord{other.id, "Label_B", "Bob’s receipts", "user", "not a colour"}};
    fixture.state->accounts().setAccounts(accounts);
    fixture.state->accounts().setLabelsByAccount(labels);
    showNew({});
    auto& picker = store.newFolder()->picker();
    // Opens with Invoices as the current label, so the highlight can start from a chosen row.
    picker.open(column->ruleSection(), RuleDraftLabel::from(invoices), [](const LabelRecord&) {}, nullptr);
    settle();
    auto* popover = window.findChild<LabelPickerPopover*>();
    ASSERT_TRUE(popover);
    settle();
    saveScreenshot(popover, "label-picker-two-accounts");
    const auto all = popover->visibleLabels().size();
    ASSERT_GE(all, 4u);
    // The highlight stops at the last label.
    for (std::size_t i = 0; i < all + 2; ++i) {
        QTest::keyClick(popover->searchField(), Qt::Key_Down);
    }
    EXPECT_EQ(popover->highlighted(), LabelPickerModel::labelKey(other.id, "Label_B"));
    // Collapsing the section holding the highlight moves it to the first visible label.
    picker.toggleCollapsed(other.id);
    // The second account's section holds just one label, so collapsing it hides exactly one.
    EXPECT_EQ(popover->visibleLabels().size(), all - 1);
    EXPECT_EQ(popover->highlighted(), LabelPickerModel::labelKey(popover->visibleLabels().front()));
    // A query opens every section; one that matches nothing says so.
    QTest::keyClicks(popover->searchField(), "zzz");
    EXPECT_TRUE(popover->visibleLabels().empty());
    // The message is a row of the list's own model, though visibleLabels is empty. Return must
    // therefore not treat row 0 as a label.
    EXPECT_EQ(popover->list()->model()->index(0, 0).data().toString(), "No labels match “zzz”");
    QTest::keyClick(popover->searchField(), Qt::Key_Return); // nothing to pick
    EXPECT_TRUE(popover->isVisible());
}

TEST_F(SmartFolderEditorColumnTest, AnIncompleteStoredRuleShowsItsTextAndStartsAgainWhileEditing) {
    const auto id = MappingIdentity::stableId(demo.id, "Label_Legal");
    MappingRecord record;
    record.id = id;
    // The rule ends in an OR with nothing after it, so it can't be shown as rows in the rule
    // editor.
    record.ruleJSON =
        R"([{"kind":"label","value":"Label_Legal","accountId":"demo@corvane.example","labelName":"Legal"},)"
        R"({"kind":"op","value":"OR"}])";
    record.displayName = "Legal";
    record.layout = "markdownFiles";
    record.status = "active";
    record.outputPath = folder("Legal").string();
    record.attachmentsMode = "metadataOnly";
    record.messageFormat = "html";
    auto& model = store.editor(record, *fixture.state);
    column->setEditor(&model);
    window.show();
    settle();
    auto* section = column->ruleSection();
    EXPECT_FALSE(section->editor()->isVisible());
    EXPECT_TRUE(section->incompleteView()->isVisible());
    // Read-only mode shows the rule's text but no way to replace it; the button appears with Edit.
    EXPECT_FALSE(section->startAgainButton()->isVisible());
    saveScreenshot(&window, "editor-incomplete-rule");
    QTest::mouseClick(column->editButton(), Qt::LeftButton);
    ASSERT_TRUE(section->startAgainButton()->isVisible());
    QTest::mouseClick(section->startAgainButton(), Qt::LeftButton);
    EXPECT_TRUE(section->editor()->isVisible());
    // The stored rule has two tokens, the label and the OR. After starting again one is left, so
    // the rule isn't thrown away completely.
    EXPECT_EQ(model.form().tokens.size(), 1u);
    EXPECT_FALSE(fixture.state->notifications().notificationCentre().errors().size())
        << "nothing was written";
}

TEST_F(SmartFolderEditorColumnTest, PostProcessingOffersThePresetsAndTheSetUpRow) {
    SummarizePresetRecord preset;
    preset.id = "preset-1";
    preset.name = "Short summary";
    fixture.state->summaries().setSummarizePresets({preset});
    fixture.state->summaries().setSummarizerScriptState(SummarizerScriptState::installed);
    showNew({RuleToken(invoices)});
    auto* post = column->postProcessingSection();
    // The picker counts two entries: "None" and the one preset set above.
    ASSERT_EQ(post->presetPicker()->count(), 2);
    EXPECT_EQ(post->presetPicker()->itemText(0), "None");
    EXPECT_FALSE(post->autoSwitch()->isVisible());
    post->presetPicker()->setCurrentIndex(1);
    EXPECT_EQ(store.newFolder()->form().summarizePresetId, "preset-1");
    // Choosing a preset reveals the automatic switch but leaves it off, so running it by itself
    // remains the user's decision.
    EXPECT_TRUE(post->autoSwitch()->isVisible());
    EXPECT_FALSE(post->autoSwitch()->isChecked());
    EXPECT_FALSE(post->setUpRow()->isVisible());
    // The script state changes while the editor is open and the row is checked right after, with
    // no settle, so the section has to follow the state directly.
    fixture.state->summaries().setSummarizerScriptState(SummarizerScriptState::outdated);
    EXPECT_TRUE(post->setUpRow()->isVisible());
    post->presetPicker()->setCurrentIndex(0);
    EXPECT_FALSE(store.newFolder()->form().summarizePresetId);
    // The script is still outdated here. The row needs both a chosen preset and a script that
    // isn't ready, so going back to "None" hides it.
    EXPECT_FALSE(post->setUpRow()->isVisible());

    auto* format = column->outputSection()->formatPicker();
    EXPECT_EQ(format->itemText(0), "Simple Markdown");
    format->setCurrentIndex(0);
    EXPECT_EQ(store.newFolder()->form().messageFormat, MessageFormat::simpleMarkdown);
}

TEST_F(SmartFolderEditorColumnTest, AVanishedFolderAGoneLabelAndALongNameStillShow) {
    MappingRecord record;
    record.id = "old-one";
    record.ruleJSON =
        R"([{"kind":"label","value":"Label_Deleted","accountId":"demo@corvane.example","labelName":"Deleted"}])";
    record.displayName = std::string(1000, 'n');
    // The layout, attachments mode and message format hold words the app doesn't know. The editor
    // has to open such a record anyway.
    record.layout = "somethingNewer";
    record.status = "active";
    // The path is put together by hand because folder() would create it, and this test needs one
    // that doesn't exist.
    record.outputPath = (fixture.folder.path() / "vanished" / "folder").string();
    record.attachmentsMode = "whatever";
    record.messageFormat = "notAFormat";
    auto& model = store.editor(record, *fixture.state);
    column->setEditor(&model);
    window.show();
    settle();
    // The long name ends in "…" beside the buttons and reads whole in the tooltip.
    EXPECT_EQ(column->titleLabel()->fullText().size(), 1000);
    EXPECT_TRUE(column->titleLabel()->text().endsWith(u'…'));
    // Measures the shortened text in the label's own font, so the "…" has to be enough to make it
    // fit.
    EXPECT_LE(column->titleLabel()->fontMetrics().horizontalAdvance(column->titleLabel()->text()),
              column->titleLabel()->width());
    EXPECT_TRUE(column->titleLabel()->toolTip().contains(QString(1000, 'n')));
    EXPECT_LE(window.width(), 520) << "the name widens nothing";
    saveScreenshot(&window, "editor-long-name");
    EXPECT_EQ(column->locationSection()->nameLabel()->text(), "folder");
    EXPECT_FALSE(column->locationSection()->revealButton()->isEnabled()) << "not a layout that writes files";
    QTest::mouseClick(column->editButton(), Qt::LeftButton);
    EXPECT_FALSE(column->saveButton()->isEnabled());
    // Calls the save directly, past the disabled button, so the refusal has to come from the save
    // itself. The record was never stored, so finding it in the database would mean that something
    // was written.
    column->saveNow();
    settle();
    EXPECT_EQ(MappingRepository(fixture.state->storage().database()->dbPool()).fetch("old-one"), std::nullopt)
        << "nothing written";
}

TEST(EditorTexts, TitlesSummariesAndPaths) {
    // A name of nothing but blanks counts as no name. Otherwise leading blanks are dropped and
    // trailing ones stay, so " Bills\n" keeps its line break.
    EXPECT_EQ(EditorTexts::title("  \t"), "New Smart Folder");
    EXPECT_EQ(EditorTexts::title(" Bills\n"), "Bills\n");
    // The four flags rank from left to right: the first silences the subtitle, then paused wins
    // over offline, and offline over syncing.
    EXPECT_EQ(EditorTexts::subtitle(false, true, true, true), "Syncing paused");
    EXPECT_EQ(EditorTexts::subtitle(false, false, true, true), "Offline");
    EXPECT_EQ(EditorTexts::subtitle(false, false, false, true), "Syncing…");
    EXPECT_EQ(EditorTexts::subtitle(false, false, false, false), "");
    EXPECT_EQ(EditorTexts::subtitle(true, true, true, true), "");
    SmartFolderForm form;
    EXPECT_EQ(EditorTexts::attachmentsSummary(form), "Not saved");
    form.extractAttachments = true;
    EXPECT_EQ(EditorTexts::attachmentsSummary(form), "Saved, with inline images");
    // Blanks around the types are trimmed before they go into the brackets, while the spacing
    // between them stays as typed.
    form.attachmentTypes = "  pdf, docx  ";
    form.excludeInlineImages = true;
    EXPECT_EQ(EditorTexts::attachmentsSummary(form), "Saved (pdf, docx)");
    // Types made of blanks alone count as no filter, so the brackets disappear.
    form.attachmentTypes = "   ";
    EXPECT_EQ(EditorTexts::attachmentsSummary(form), "Saved");
    // The home folder itself turns into "Home", a path outside it just loses its leading slash,
    // and the root has no part left to show, which gives an empty text.
    EXPECT_EQ(EditorTexts::friendlyFolderPath("/home/ada/Documents/Mail", "/home/ada"),
              "Home › Documents › Mail");
    EXPECT_EQ(EditorTexts::friendlyFolderPath("/home/ada", "/home/ada"), "Home");
    EXPECT_EQ(EditorTexts::friendlyFolderPath("/", "/home/ada"), "");
    EXPECT_EQ(EditorTexts::friendlyFolderPath("/srv/mail", "/home/ada"), "srv › mail");
}

} // namespace
} // namespace corvane::testing
