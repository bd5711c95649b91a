#include "app/ui/mail/AttachmentFoldersReader.h"
#include "app/ui/mail/SummariseToolbarItems.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>
#include <QAction>

namespace corvane::testing {
namespace {

class RecordingRunner final : public SummariseRunner {
public:
    explicit RecordingRunner(LaunchStatus& state) : state_(state) {}
    QCoro::Task<> summarize(MappingRecord mapping) override {
        summarized.push_back(mapping.id);
        co_return;
    }
    QCoro::Task<> installScript() override {
        ++installs;
        if (installSucceeds) {
            state_.setSummarizerScriptState(SummarizerScriptState::installed);
        }
        co_return;
    }
    void stop(const std::string& mappingId) override { stopped.push_back(mappingId); }

    LaunchStatus& state_;
    bool installSucceeds = true;
    int installs = 0;
    std::vector<std::string> summarized;
    std::vector<std::string> stopped;
};

class SummariseToolbarTest : public ::testing::Test {
protected:
    SummariseToolbarTest() {
        folder = mapping("m1", labelRule({{"a", "INBOX"}}));
        folder.summarizePresetId = "p";
        SummarizePresetRecord preset;
        preset.id = "p";
        preset.name = "Short";
        state().setSummarizePresets({preset});
    }
    LaunchStatus& state() { return *fixture.state; }

    StateTestFixture fixture;
    MappingRecord folder;
};

TEST_F(SummariseToolbarTest, TheButtonFollowsTheStateOfTheFolder) {
    state().setMissingSummariesByMapping({{"m1", 1}});
    auto button = summariseButton(folder, state());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->help, "Summarise 1 new email");
    EXPECT_TRUE(button->enabled);
    state().setMissingSummariesByMapping({{"m1", 3}});
    EXPECT_EQ(summariseButton(folder, state())->help, "Summarise 3 new emails");

    folder.layout = "emlFilesOnly";
    button = summariseButton(folder, state());
    EXPECT_EQ(button->help, "Every email is summarised");
    EXPECT_FALSE(button->enabled);

    folder.summarizePresetId = "deleted";
    EXPECT_FALSE(summariseButton(folder, state()));
    state().setSummarizingMappingIds({"m1"});
    EXPECT_EQ(summariseButton(folder, state())->text, "Stop Summarising");
}

TEST_F(SummariseToolbarTest, SummariseInstallsTheScriptFirstAndStopCancels) {
    state().setMissingSummariesByMapping({{"m1", 2}});
    state().setSummarizerScriptState(SummarizerScriptState::notInstalled);
    RecordingRunner runner(state());
    SummariseToolbarItems items(folder, state(), runner);
    ASSERT_TRUE(items.action()->isVisible());
    items.action()->trigger();
    EXPECT_EQ(runner.installs, 1);
    EXPECT_EQ(runner.summarized, (std::vector<std::string>{"m1"}));

    state().setSummarizingMappingIds({"m1"});
    EXPECT_EQ(items.action()->text(), "Stop Summarising");
    items.action()->trigger();
    EXPECT_EQ(runner.stopped, (std::vector<std::string>{"m1"}));

    state().setSummarizingMappingIds({});
    state().setSummarizerScriptState(SummarizerScriptState::notInstalled);
    runner.installSucceeds = false;
    items.action()->trigger();
    EXPECT_EQ(runner.summarized.size(), 1u) << "a cancelled installation summarises nothing";
}

class ManualFolderSource final : public AttachmentFolderSource {
public:
    void refresh(const AttachmentFoldersManifest& manifest,
                 std::function<void(std::set<std::string>)> done) override {
        asked.push_back(manifest);
        answers.push_back(std::move(done));
    }
    std::vector<AttachmentFoldersManifest> asked;
    std::vector<std::function<void(std::set<std::string>)>> answers;
};

TEST(AttachmentFoldersReader, ReadsAgainOnANewManifestAndDropsStaleAnswers) {
    StateTestFixture fixture;
    MappingRecord folder = mapping("m1", labelRule({{"a", "INBOX"}}));
    folder.attachmentsMode = "extracted";
    folder.lastSyncAt = 7;
    ManualFolderSource source;
    std::set<std::string> folders;
    int writes = 0;
    AttachmentFoldersReader reader(
        folder, *fixture.state, source, [&]() -> const std::set<std::string>& { return folders; },
        [&](std::set<std::string> answer) {
            folders = std::move(answer);
            ++writes;
        });
    ASSERT_EQ(source.asked.size(), 1u);
    EXPECT_EQ(source.asked[0], (AttachmentFoldersManifest{"m1", true, "0|7|markdown|"}));

    fixture.state->setWritingFilesMappingIds({"m1"});
    ASSERT_EQ(source.asked.size(), 2u);
    EXPECT_EQ(source.asked[1].version, "0|7|markdown|writing");
    source.answers[0]({"stale"});
    EXPECT_EQ(writes, 0);
    source.answers[1]({"t1"});
    EXPECT_EQ(folders, (std::set<std::string>{"t1"}));

    folder.messageFormat = "html";
    reader.setMapping(folder);
    ASSERT_EQ(source.asked.size(), 3u);
    source.answers[2]({"t1"});
    EXPECT_EQ(writes, 1) << "an equal answer writes nothing";
}

} // namespace
} // namespace corvane::testing
