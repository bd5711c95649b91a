#include "app/ui/mail/GmailRulePreviewSource.h"

#include "app/actions/AccountActions.h"
#include "app/actions/UserActions.h"
#include "app/state/SyncController.h"
#include "app/state/WindowNavigation.h"
#include "app/state/WorkerPool.h"
#include "app/ui/editor/SmartFolderEditorColumn.h"
#include "app/ui/editor/SmartFolderEditorModel.h"
#include "app/ui/kit/MailPlaceholder.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/mail/NewSmartFolderMailColumn.h"
#include "app/ui/mail/SmartFolderMailColumn.h"
#include "app/ui/window/RootView.h"
#include "core/auth/StoredOAuthTokens.h"
#include "core/rules/RuleDraft.h"
#include "core/rules/RuleToken.h"
#include "core/storage/DatabaseError.h"
#include "core/storage/SettingRepository.h"
#include "tests/app/actions/ActionsTestFixture.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/WriteAheadLog.h"
#include "tests/support/SmallDisk.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QPushButton>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gmail holds its answer: the preview waits on the waiting lane, never on a thread user actions
// need, and quitting cuts the wait short instead of waiting for Gmail.
TEST(GmailRulePreviewSource, WaitsOnGmailOffTheUserActionsLaneAndEndsOnQuit) {
    ActionsTestFixture fixture;
    fixture.installClient();
    fixture.gmail.addLabel("Label_1", "Receipts");
    const AccountRecord ada = fixture.addAccount("ada@example.com");
    fixture.reload();
    // Within the HTTP client's 60 s idle time-out: only the quit's stop ends the wait sooner.
    fixture.gmail.setDelay(std::chrono::seconds(40));

    GmailRulePreviewSource source(*fixture.state);
    std::optional<RulePreviewSource::Answer> answer;
    source.preview({MappingRuleToken::label("Label_1", ada.id)},
                   {LabelRecord{ada.id, "Label_1", "Receipts", "user", std::nullopt}}, 10, {},
                   [&](RulePreviewSource::Answer given) { answer = std::move(given); });
    ASSERT_TRUE(fixture.gmail.waitForRequestsFor("threads.list", 1, std::chrono::seconds(30)));
    EXPECT_TRUE(waitUntil([&] { return fixture.workers.pool().activeThreadCount() == 0; }))
        << "the preview holds a thread of the user actions' lane";

    fixture.workers.drain();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    const auto* error = std::get_if<std::string>(&*answer);
    ASSERT_NE(error, nullptr) << "the preview got Gmail's answer: quitting waited for it";
    EXPECT_EQ(*error, "The operation was cancelled.");
}

TestMailMessage dated(const std::string& id, const std::string& threadId, std::vector<std::string> labelIds,
                      std::chrono::system_clock::time_point received) {
    TestMailMessage message = mail(id, "");
    message.threadId = threadId;
    message.labelIds = std::move(labelIds);
    message.internalDateMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(received.time_since_epoch()).count();
    return message;
}

// The rule's search goes to Gmail as the rule reads, and Gmail's threads come back counted, the
// newest first, without those only in Spam or Trash.
TEST(GmailRulePreviewSource, CountsTheConversationsGmailFindsForTheRule) {
    ActionsTestFixture fixture;
    fixture.installClient();
    const AccountRecord ada = fixture.addAccount("ada@example.com");
    const std::vector<LabelRecord> labels{{ada.id, "INBOX", "INBOX", "system", std::nullopt},
                                          {ada.id, "Label_1", "Receipts", "user", std::nullopt},
                                          {ada.id, "Label_2", "Trips/2026", "user", std::nullopt}};
    for (const auto& label : labels) {
        fixture.gmail.addLabel(label.labelId, label.name, label.type);
    }
    fixture.gmail.addLabel("SPAM", "SPAM", "system");
    fixture.gmail.addLabel("TRASH", "TRASH", "system");
    const auto now = std::chrono::system_clock::now();
    const auto year2023 = std::chrono::system_clock::time_point(1'700'000'000s);
    const auto year2024 = std::chrono::system_clock::time_point(1'717'000'000s);
    for (const auto& message : {
             dated("old", "t-old", {"Label_1"}, year2023),
             dated("later", "t-later", {"Label_1"}, year2024),
             dated("recent", "t-recent", {"Label_1", "INBOX"}, now - 24h),
             dated("reply", "t-old", {"INBOX"}, year2023 + 1h),
             dated("inbox", "t-inbox", {"INBOX"}, year2024 + 1h),
             dated("trip", "t-trip", {"Label_2"}, year2024),
             dated("spam", "t-spam", {"Label_1", "SPAM"}, now),
             dated("trash", "t-trash", {"Label_1", "TRASH"}, now),
         }) {
        fixture.gmail.putMessage(message);
    }
    fixture.reload();

    const auto receipts = MappingRuleToken::label("Label_1", ada.id, "Receipts");
    const auto inbox = MappingRuleToken::label("INBOX", ada.id, "INBOX");
    const auto op = [](std::string value) {
        return MappingRuleToken{MappingRuleToken::Kind::op, std::move(value), std::nullopt, std::nullopt};
    };
    const auto range = [](std::string value) {
        return MappingRuleToken{MappingRuleToken::Kind::timeRange, std::move(value), std::nullopt,
                                std::nullopt};
    };
    const struct {
        const char* name;
        MappingRule::Tokens rule;
        std::vector<std::string> threads;
    } cases[] = {
        {"a label", {receipts}, {"t-recent", "t-later", "t-old"}},
        {"either label", {receipts, op("OR"), inbox}, {"t-recent", "t-inbox", "t-later", "t-old"}},
        {"a nested label", {MappingRuleToken::label("Label_2", ada.id, "Trips/2026")}, {"t-trip"}},
        {"a label after a day", {receipts, op("AND"), range("after 2024-01-01")}, {"t-recent", "t-later"}},
        {"a label of the last days", {receipts, op("AND"), range("last 7 days")}, {"t-recent"}},
        {"a label of no mail", {MappingRuleToken::label("Label_9", ada.id, "Empty")}, {}},
    };
    GmailRulePreviewSource source(*fixture.state);
    for (const auto& [name, rule, threads] : cases) {
        SCOPED_TRACE(name);
        std::optional<RulePreviewSource::Answer> answer;
        source.preview(rule, labels, 20, {},
                       [&](RulePreviewSource::Answer given) { answer = std::move(given); });
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        const auto* preview = std::get_if<RulePreview>(&*answer);
        ASSERT_NE(preview, nullptr) << std::get<std::string>(*answer);
        EXPECT_EQ(preview->totalConversations, static_cast<std::int64_t>(threads.size()));
        std::vector<std::string> shown;
        for (const auto& sample : preview->samples) {
            shown.push_back(sample.threadId);
        }
        EXPECT_EQ(shown, threads);
    }
}

// The editors' mail column on a full disk under the storage root, with the sign-in in the token
// file there: what the rule finds in Gmail, or, when a refreshed sign-in can't be kept, that the
// disk is full and what to do. Never that Gmail has nothing.
class FullDiskRulePreviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useFallbackIconTheme(); }

    FullDiskRulePreviewTest()
        : tokens(sealedTokenFile(StoragePaths{root}.tokenStoreURL())), fixture(email, tokens, root) {}
    ~FullDiskRulePreviewTest() override { fixture.workers.pool().waitForDone(); }

    void SetUp() override {
        if (!disk.mounted()) {
            GTEST_SKIP() << "mounting a tmpfs needs the right to mount";
        }
        fixture.installClient();
        fixture.gmail.addLabel("INBOX", "INBOX", "system");
        fixture.gmail.addLabel("Label_1", "Receipts");
        for (int index = 0; index < 50; ++index) {
            TestMailMessage message = mail("r" + std::to_string(index), "Label_1");
            message.internalDateMs += index * 60'000;
            fixture.gmail.putMessage(message);
        }
        account = fixture.addAccount(email);
        fixture.reload();
        await(accountActions(*fixture.state).refreshLabels(std::vector<AccountRecord>{account}));
        for (const auto& label : fixture.state->accounts().labelsByAccount().at(account.id)) {
            if (label.labelId == "Label_1") {
                receipts = label;
            }
        }
        ASSERT_EQ(receipts.name, "Receipts");
        ASSERT_TRUE(fixture.createSmartFolder(receipts, fixture.folder.path() / "Receipts"));
        ASSERT_TRUE(waitUntil([&] { return fixture.state->accounts().refreshingAccountIds().empty(); }));
        fixture.state->storage().setStoragePhase(StoragePhase::ready());
    }

    // The stored sign-in has expired: the next Gmail request refreshes it at Google and stores it.
    void expireSignIn() {
        const StoredOAuthTokens expired{"access-expired",
                                        "refresh-" + email,
                                        std::chrono::system_clock::now() - 1h,
                                        std::string(GoogleOAuthConfiguration::gmailReadOnlyScope),
                                        "Bearer",
                                        "client-1"};
        tokens->save(expired.encoded(), account.oauthTokenRef);
        fixture.google.queueToken(
            LoopbackResponse::json(200, tokenBody("access-refreshed", "refresh-" + email)));
    }

    // Fills the disk with the database's write-ahead log emptied, so that the database has no
    // room left either; proven by a write that fails.
    void fillDisk() {
        const auto pool = fixture.state->storage().database()->dbPool();
        ASSERT_TRUE(emptyWriteAheadLog(pool, StoragePaths{root}));
        disk.fill();
        try {
            SettingRepository(pool).set("1", "full_disk_probe");
            FAIL() << "the database still had room";
        } catch (const DatabaseError& error) {
            ASSERT_TRUE(error.isDiskFull()) << error.what();
        }
    }

    // Opens the editor on a rule that finds the Receipts mail; the preview of its mail column.
    enum class Editor { creating, editingExisting };
    RulePreviewColumn* open(RootView& view, Editor editor) {
        if (editor == Editor::creating) {
            view.beginNewSmartFolder({RuleToken(receipts)});
            NewSmartFolderMailColumn* column = nullptr;
            EXPECT_TRUE(waitUntil([&] {
                column = qobject_cast<NewSmartFolderMailColumn*>(view.mailColumn());
                return column && column->preview();
            }));
            return column ? column->preview() : nullptr;
        }
        view.selection().select(
            SidebarSelection::smartFolder(fixture.state->smartFolders().mappings().at(0).id));
        EXPECT_TRUE(waitUntil([&] { return view.smartFolderMailColumn() && view.editorColumn()->editor(); }));
        view.editorColumn()->editButton()->click();
        SmartFolderEditorModel* model = view.editorColumn()->editor();
        auto edited = model->form().tokens;
        edited.emplace_back(RuleToken::Op{"OR"}, "OR");
        edited.emplace_back(LabelRecord{account.id, "INBOX", "INBOX", "system", std::nullopt});
        model->writeBoundDraft(*RuleDraft::parse(edited));
        SmartFolderMailColumn* column = view.smartFolderMailColumn();
        EXPECT_TRUE(waitUntil([&] { return column->showsPreview(); }));
        return column->preview();
    }

    // What the preview shows once Gmail has answered it.
    static const RulePreviewPage& answered(RulePreviewColumn& preview) {
        EXPECT_TRUE(waitUntil([&] { return !preview.controller().state().is<RulePreviewState::Loading>(); }));
        return preview.view().page();
    }

    static void close(RootView& view) {
        view.editorColumn()->cancelButton()->click();
        EXPECT_TRUE(drainQueuedEvents());
    }

    const std::string email = "ada@example.com";
    SmallDisk disk{16 << 20};
    const fs::path root = disk.path() / "root";
    std::shared_ptr<TokenStore> tokens;
    ActionsTestFixture fixture;
    AccountRecord account;
    LabelRecord receipts;
    WindowNavigation navigation;
};

TEST_F(FullDiskRulePreviewTest, EachEditorShowsWhatGmailFindsOrThatTheDiskIsFull) {
    RootView view(*fixture.state, navigation, {});
    view.resize(1280, 760);
    view.show();
    const std::string fullDisk =
        "The disk holding Corvane\u2019s data is full. Free some space on the disk that holds " +
        root.string() + ", then try again.";
    const struct {
        const char* name;
        Editor editor;
        const char* screenshot;
        const char* caption;
    } editors[] = {
        {"a new Smart Folder", Editor::creating, "preview-full-disk-new",
         "The filters find 50 conversations in Gmail"},
        {"an existing one, edited", Editor::editingExisting, "preview-full-disk-existing",
         "The edited filters find 50 conversations in Gmail"},
    };
    for (const auto& [name, editor, screenshot, caption] : editors) {
        SCOPED_TRACE(name);
        disk.free();
        expireSignIn();
        ASSERT_NO_FATAL_FAILURE(fillDisk());
        // What else runs meanwhile meets the full disk too, and changes nothing the editor knows.
        await(accountActions(*fixture.state).refreshLabels(std::vector<AccountRecord>{account}));
        await(fixture.state->snapshotReads().refreshSnapshot());
        ASSERT_EQ(fixture.state->accounts().labelsByAccount().at(account.id).size(), 2u);

        RulePreviewColumn* preview = open(view, editor);
        ASSERT_NE(preview, nullptr);
        const RulePreviewPage& failed = answered(*preview);
        ASSERT_TRUE(failed.message);
        EXPECT_EQ(failed.message->title, "Can\u2019t Look in Gmail");
        EXPECT_EQ(failed.message->description, fullDisk);
        EXPECT_TRUE(failed.message->offersRetry);
        saveScreenshot(&view, screenshot);

        // With room made, Try Again finds the mail and keeps the refreshed sign-in: with the disk
        // full once more, the preview still finds it.
        disk.free();
        auto* retry = preview->view().findChild<MailPlaceholder*>()->button();
        ASSERT_NE(retry, nullptr);
        retry->click();
        const RulePreviewPage& found = answered(*preview);
        EXPECT_FALSE(found.message) << found.message->title << ": " << found.message->description;
        EXPECT_EQ(preview->view().shownCaption().toStdString(), caption);
        EXPECT_EQ(found.rows.size(), 20u);
        close(view);
        disk.fill();
        RulePreviewColumn* again = open(view, editor);
        ASSERT_NE(again, nullptr);
        const RulePreviewPage& stillFound = answered(*again);
        EXPECT_FALSE(stillFound.message);
        EXPECT_EQ(again->view().shownCaption().toStdString(), caption);
        close(view);
    }
}

} // namespace
} // namespace corvane::testing
