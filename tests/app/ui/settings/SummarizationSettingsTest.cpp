/*
 * Runs the summarisation settings view on a started state with a real database, and checks each
 * edit both on screen and in the stored rows. The fixture deletes the seeded presets, a test adds
 * its own through the controller, open shows the view, and stored waits for pending writes before
 * it reads the table. The limits of the overlap slider are also tested without a view, as a plain
 * function of batch size and overlap.
 */
#include "app/state/LaunchStatus.h"
#include "app/state/SummarizationController.h"
#include "app/ui/settings/SummarizationSettingsView.h"
#include "app/ui/settings/SummarizePresetEditorView.h"
#include "app/ui/settings/SummarizePresetSliders.h"
#include "app/ui/settings/SummarizerScriptStatusView.h"
#include "core/storage/SummaryRepository.h"
#include "core/summarize/SummarizeEngine.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

namespace corvane::testing {
namespace {

class SummarizationSettingsTest : public ::testing::Test {
protected:
    // Start-up seeds a default preset; each test sets up its own.
    SummarizationSettingsTest() {
        fixture.start();
        // Walks a copy of the list, since deletePreset changes the presets while the loop runs.
        for (const auto& preset : std::vector(fixture.state->summaries().summarizePresets())) {
            controller().presets().deletePreset(preset.id);
        }
        // Waits for a refresh, so that the snapshot reads started by start-up and the deletions do
        // not run on into the test.
        await(fixture.state->snapshotReads().refreshSnapshot());
    }

    SummarizationController& controller() { return fixture.state->summarization(); }
    // The default batch of 100 and overlap of 10 are also what the Add button gives a new preset.
    void addPreset(const std::string& id, const std::string& name, const std::string& command,
                   std::int64_t batchSize = 100, std::int64_t overlap = 10) {
        controller().presets().savePreset(
            {id, name, "Summarise each email in one line.", command, batchSize, overlap, 100});
    }
    // Called after the presets are added, so that the view finds them when it is built.
    // ASSERT_TRUE needs a function that returns void, so this could not stand in the fixture's
    // constructor.
    void open() {
        view = std::make_unique<SummarizationSettingsView>(*fixture.state);
        view->resize(720, 520);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // Reads the texts from the list widget and not from the state, so a row that was not refreshed
    // shows up as a difference.
    QStringList rows() const {
        QStringList names;
        for (int row = 0; row < view->presetList()->count(); ++row) {
            names << view->presetList()->item(row)->text();
        }
        return names;
    }
    // What the store holds once every change made so far has been written.
    std::vector<SummarizePresetRecord> stored() {
        // Saving does not wait for the database, so a read straight after a keystroke could still
        // find the old row. Once the writes are done, the rows come from the table itself and not
        // from the controller's memory.
        await(controller().presets().presetsStored());
        return SummarizePresetRepository(fixture.state->storage().database()->dbPool()).fetchAll();
    }

    StateTestFixture fixture;
    // Declared after the fixture and so destroyed before it: the view holds on to the state it was
    // given.
    std::unique_ptr<SummarizationSettingsView> view;
};

TEST_F(SummarizationSettingsTest, TwoPresetsShowTheFirstInTheEditor) {
    addPreset("P1", "Short summaries", "my-summariser --prompt-file {promptFile}");
    addPreset("P2", "Weekly digest", "digest-tool < {promptFile}", 40, 5);
    open();

    EXPECT_EQ(rows(), (QStringList{"Short summaries", "Weekly digest"}));
    EXPECT_EQ(view->selectedPresetId(), "P1");
    ASSERT_TRUE(view->editor());
    EXPECT_EQ(view->editor()->nameField()->text(), "Short summaries");
    EXPECT_EQ(view->editor()->commandField()->text(), "my-summariser --prompt-file {promptFile}");
    EXPECT_TRUE(view->removeButton()->isEnabled());
    EXPECT_EQ(view->addButton()->toolTip(), "Add a preset");
    EXPECT_FALSE(view->scriptStatus()->isVisible()) << "no script is needed on Linux";
    EXPECT_FALSE(view->editor()->advanced()->isChecked());
    saveScreenshot(view.get(), "summarisation-two-presets");

    // Another row selects its preset; "Advanced" keeps its state from one preset to the next.
    QTest::mouseClick(view->editor()->advanced(), Qt::LeftButton);
    // Row 1 is P2, which was saved with a batch of 40 and an overlap of 5. Those numbers in the
    // value labels show that the whole editor was refilled, not just the name.
    view->presetList()->setCurrentRow(1);
    EXPECT_EQ(view->selectedPresetId(), "P2");
    EXPECT_EQ(view->editor()->nameField()->text(), "Weekly digest");
    EXPECT_TRUE(view->editor()->advanced()->isChecked());
    EXPECT_EQ(view->editor()->batchValue()->text(), "40");
    EXPECT_EQ(view->editor()->overlapValue()->text(), "5");
    saveScreenshot(view.get(), "summarisation-two-presets-advanced");
}

TEST_F(SummarizationSettingsTest, WithoutPresetsThePlaceholderShowsAndAddSelectsTheNewPreset) {
    // No preset was added and the constructor deleted the seeded ones, so the view opens on an
    // empty list.
    open();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(view->editor());
    EXPECT_TRUE(view->placeholder()->isVisible());
    EXPECT_FALSE(view->removeButton()->isEnabled());
    saveScreenshot(view.get(), "summarisation-no-presets");

    QTest::mouseClick(view->addButton(), Qt::LeftButton);
    ASSERT_TRUE(view->editor());
    EXPECT_EQ(rows(), QStringList{"New Preset"});
    EXPECT_EQ(view->editor()->nameField()->text(), "New Preset");
    EXPECT_EQ(view->editor()->batchValue()->text(), "100");
    EXPECT_EQ(view->editor()->overlapValue()->text(), "10");
    EXPECT_FALSE(view->editor()->advanced()->isChecked());

    // Each keystroke saves the whole preset and the row follows.
    QLineEdit* name = view->editor()->nameField();
    name->setFocus();
    // With the old name selected, the first key replaces it. "Mine" is therefore saved in four
    // steps, and Backspace then stores "Min".
    name->selectAll();
    QTest::keyClicks(name, "Mine");
    EXPECT_EQ(rows(), QStringList{"Mine"});
    EXPECT_EQ(stored().front().name, "Mine");
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(stored().front().name, "Min");
    // Nothing is trimmed or checked.
    QPlainTextEdit* prompt = view->editor()->promptEditor();
    prompt->setFocus();
    // Keys go in at the cursor, so it is moved behind the default prompt first. The stored text
    // must then be that prompt plus exactly one space, which trimming would have removed.
    prompt->moveCursor(QTextCursor::End);
    QTest::keyClicks(prompt, " ");
    EXPECT_EQ(stored().front().prompt, std::string(SummarizeEngine::defaultPrompt) + " ");
}

TEST_F(SummarizationSettingsTest, RemovingSelectsTheFirstRemainingPresetThenThePlaceholder) {
    addPreset("P1", "One", "one");
    addPreset("P2", "Two", "two");
    open();
    // Starts on the second row, so that after its removal the selection has to move to P1. The
    // next click then removes P1 without another selection.
    view->presetList()->setCurrentRow(1);

    QTest::mouseClick(view->removeButton(), Qt::LeftButton);
    EXPECT_EQ(rows(), QStringList{"One"});
    EXPECT_EQ(view->selectedPresetId(), "P1");
    QTest::mouseClick(view->removeButton(), Qt::LeftButton);
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_FALSE(view->selectedPresetId());
    EXPECT_TRUE(view->placeholder()->isVisible());
    EXPECT_TRUE(stored().empty());
    // Deleting asked for a snapshot reload; let it end before the state goes.
    await(fixture.state->snapshotReads().refreshSnapshot());
}

TEST(SummarizePresetSlidersTest, TheOverlapSliderRunsWithinTheBatch) {
    struct Case {
        std::int64_t batchSize, overlap;
        OverlapSlider expected;
    };
    // The expected values are maximum, value and enabled. The maximum is one less than the batch,
    // held between 1 and 50, and the overlap is cut to fit. A batch of 5 with overlap 10 gives
    // maximum 4 and value 4; a batch of 200 with overlap 80 gives 50 and 50. A batch of 1 leaves
    // no room for overlap: the value is 0 and the slider is off, though its maximum stays at 1.
    const std::vector<Case> cases{
        {1, 10, {1, 0, false}},   {5, 10, {4, 4, true}},     {11, 10, {10, 10, true}},
        {51, 10, {50, 10, true}}, {200, 80, {50, 50, true}}, {100, 0, {50, 0, true}},
    };
    for (const auto& [batchSize, overlap, expected] : cases) {
        EXPECT_EQ(OverlapSlider::of(batchSize, overlap), expected) << batchSize << "/" << overlap;
    }
}

TEST_F(SummarizationSettingsTest, SlidersSaveWholeNumbersAndABatchOfOneTurnsOverlapOff) {
    // 51 is the smallest batch that allows the full overlap range of 50, so the slider starts at
    // its upper limit with a value of 10 inside it.
    addPreset("P1", "One", "one", 51, 10);
    open();
    // This pointer is used across several saves, so saving a preset must not replace the editor.
    auto* editor = view->editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->batchSlider()->minimum(), 1);
    EXPECT_EQ(editor->batchSlider()->maximum(), 200);
    EXPECT_EQ(editor->overlapSlider()->maximum(), 50);
    EXPECT_EQ(editor->overlapSlider()->value(), 10);

    // Shrinking the batch changes the overlap too: 10 no longer fits below 5, so 4 is stored and
    // shown without the overlap slider being touched.
    editor->batchSlider()->setValue(5);
    EXPECT_EQ(stored().front().batchSize, 5);
    EXPECT_EQ(stored().front().overlap, 4);
    EXPECT_EQ(editor->overlapSlider()->maximum(), 4);
    EXPECT_EQ(editor->overlapValue()->text(), "4");

    editor->batchSlider()->setValue(1);
    EXPECT_EQ(stored().front().overlap, 0);
    EXPECT_FALSE(editor->overlapSlider()->isEnabled());
    EXPECT_EQ(editor->overlapSlider()->maximum(), 1);
    EXPECT_EQ(editor->overlapSlider()->value(), 0);
    EXPECT_EQ(editor->batchValue()->text(), "1");
}

TEST_F(SummarizationSettingsTest, TheScriptRowFollowsTheScriptState) {
    addPreset("P1", "One", "one");
    open();
    struct Case {
        SummarizerScriptState state;
        bool shown;
        QString title, button, help;
    };
    const std::vector<Case> cases{
        {SummarizerScriptState::notInstalled, true, "Set up summarising", "Set Up\u2026",
         "Install Corvane\u2019s summarising script"},
        {SummarizerScriptState::outdated, true, "Summarising needs updating", "Update\u2026",
         "Update Corvane\u2019s summarising script"},
        {SummarizerScriptState::installed, false, {}, {}, {}},
    };
    // All cases run on the same open view, so the last one shows that the row hides again after it
    // was visible.
    for (const auto& [state, shown, title, button, help] : cases) {
        fixture.state->summaries().setSummarizerScriptState(state);
        EXPECT_EQ(view->scriptStatus()->isVisible(), shown);
        // A hidden row's texts do not matter, so the empty strings of the installed case are not
        // compared.
        if (shown) {
            EXPECT_EQ(view->scriptStatus()->title()->text(), title);
            EXPECT_EQ(view->scriptStatus()->button()->text(), button);
            EXPECT_EQ(view->scriptStatus()->button()->toolTip(), help);
            if (state == SummarizerScriptState::outdated) {
                saveScreenshot(view.get(), "summarisation-script-outdated");
            }
        }
    }
}

} // namespace
} // namespace corvane::testing
