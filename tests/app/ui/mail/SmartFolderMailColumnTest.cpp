/*
 * Shows the mail column of one Smart Folder in a real widget and checks what it displays: the
 * conversation list, the rule preview, a placeholder or a problem banner. The fixture publishes
 * the folder, its mail and its notices through the launch state, and the test editor supplies rule
 * edits. A column built from these follows later changes to both. Files, Quick Look, the clock and
 * the banner actions are replaced by fakes or recorders, so clicks can be checked by what they
 * recorded. A final test covers how a message's relative path is resolved inside the output
 * folder.
 */
#include "app/ui/mail/SmartFolderMailColumn.h"

#include "app/platform/FakeFileManager.h"
#include "app/platform/FakeQuickLookPanel.h"
#include "app/ui/kit/MailPlaceholder.h"
#include "app/ui/kit/ProblemBanner.h"
#include "app/ui/mail/ConversationListView.h"
#include "app/ui/mail/MessageFileLocation.h"
#include "app/ui/mail/RulePreviewColumn.h"
#include "core/sync/SyncIssues.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/app/ui/mail/MailTestData.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

namespace corvane::testing {
namespace {

// Fills in the constructor arguments that these tests don't vary, so a call names just what the
// banner depends on.
AppNotification notice(std::string id, std::string title, std::optional<std::string> detail,
                       NotificationSubject subject, std::optional<NotificationAction> action,
                       AppNotification::Lifetime lifetime, std::vector<std::string> mappingIds) {
    return AppNotification(std::move(id), std::move(title), std::move(detail), subject, std::move(action), {},
                           lifetime, false, false, std::move(mappingIds), std::nullopt, false);
}

// The column gets pointers to the fakes and a reference to the editor, all owned here. Each test
// keeps its column in a local variable, which is destroyed before these members.
class SmartFolderMailColumnTest : public ::testing::Test {
protected:
    SmartFolderMailColumnTest() {
        // This is the test's own copy. Changing it later has no effect on the state until
        // setMappings is called again.
        folder = mapping("m1", labelRule({{"a", "INBOX"}}), "Receipts");
        folder.outputPath = "/home/user/Mail/Receipts";
        folder.lastSyncAt = 1'700'000'000;
        state().smartFolders().setMappings({folder});
        // Both dates are relative to the clock set below: t1 is ten minutes old and t2 is 90,000
        // seconds, or 25 hours, old. The spaces around the second subject matter to the copy test.
        state().mailLists().setConversationsByMapping(
            {{"m1",
              {conversation("t1", "Ann Archer", "Your order has shipped", 1'700'000'000 - 600,
                            "Parcel arrives Thursday.", 2),
               conversation("t2", "Bob Baker", "  Receipt 2291 ", 1'700'000'000 - 90'000,
                            "Paid by card.")}}});
        services.previewSource = &source;
        services.previewPause = &pause;
        services.fileManager = &files;
        services.quickLook = &quickLookPanel;
        // Both vectors grow together, so the same index in each describes one click.
        services.bannerActions.activate = [this](const AppNotification& n) {
            activated.push_back(n.id);
            activatedActions.push_back(n.action);
        };
        services.bannerActions.dismiss = [this](const AppNotification& n) { dismissed.push_back(n.id); };
        // A constant clock keeps dates in the list and in the screenshots the same on every run.
        services.now = [] { return QDateTime::fromSecsSinceEpoch(1'700'000'000); };
    }

    LaunchStatus& state() { return *fixture.state; }

    void setNotifications(std::vector<AppNotification> notifications) {
        QApplication::processEvents(); // let any queued rebuild of the list run first
        state().notifications().setNotifications(notifications);
    }

    std::unique_ptr<SmartFolderMailColumn> makeColumn() {
        auto column = std::make_unique<SmartFolderMailColumn>(folder, state(), editor, services,
                                                              std::set<std::string>{"t1"});
        column->resize(560, 360);
        // Shown and given a turn of the event loop, so that layout and queued work are done before
        // a test reads visibility or geometry.
        column->show();
        QApplication::processEvents();
        return column;
    }

    StateTestFixture fixture;
    MappingRecord folder;
    // INBOX alone is the saved rule. Tests edit to something else to get the preview and back to
    // exactly this to undo.
    TestEditor editor{formWith({labelToken("INBOX")})};
    ManualPreviewSource source;
    ManualPause pause;
    FakeFileManager files;
    FakeQuickLookPanel quickLookPanel;
    MailColumnServices services;
    std::vector<std::string> activated;
    std::vector<std::optional<NotificationAction>> activatedActions;
    std::vector<std::string> dismissed;
};

TEST_F(SmartFolderMailColumnTest, ShowsTheConversationsWithoutABanner) {
    auto column = makeColumn();
    EXPECT_FALSE(column->showsPreview());
    EXPECT_EQ(column->banner(), nullptr);
    EXPECT_EQ(column->list()->conversations().size(), 2u);
    EXPECT_DOUBLE_EQ(column->listOpacity(), 1.0);
}

TEST_F(SmartFolderMailColumnTest, TheListFollowsEveryPublishedListAcrossEditsAndThePreview) {
    auto column = makeColumn();
    // INBOX OR Work differs from the saved rule and has a label, so the preview takes the place of
    // the list.
    editor.edit({labelToken("INBOX"), RuleToken(RuleToken::Op{"OR"}, "OR"), labelToken("Work")});
    ASSERT_TRUE(column->showsPreview());
    // Published while the preview covers the list. The list must show t3 once the edit is undone,
    // not the two conversations it had before.
    state().mailLists().setConversationsByMapping(
        {{"m1", {conversation("t3", "Cy Cole", "New mail", 1'700'000'000)}}});
    editor.edit({labelToken("INBOX")});
    ASSERT_FALSE(column->showsPreview());
    // The changes from the list shown are worked out on a worker.
    ASSERT_TRUE(waitUntil([&] { return column->list()->conversations().size() == 1; }));
    EXPECT_EQ(column->list()->conversations()[0].threadId, "t3");

    // With no entry for m1 the column has nothing to list and switches to the placeholder at once.
    state().mailLists().setConversationsByMapping({});
    EXPECT_TRUE(column->showsPlaceholder());
    state().mailLists().setConversationsByMapping(
        {{"m1", {conversation("t4", "Di Dale", "Back", 1'700'000'000)}}});
    editor.edit({labelToken("INBOX")}); // a rename or any other edit leaves the list alone
    ASSERT_FALSE(column->showsPlaceholder());
    // Checked without waiting, unlike the change above: coming from the placeholder, the new list
    // has to be in place already.
    ASSERT_EQ(column->list()->conversations().size(), 1u);
    EXPECT_EQ(column->list()->conversations()[0].threadId, "t4");
}

TEST_F(SmartFolderMailColumnTest, AnEditedRuleWithALabelShowsThePreviewAndUndoBringsTheListBack) {
    auto column = makeColumn();
    // A conversation id is the account, the character 0x1f and the thread. The escape ends at "t"
    // because that is no hex digit; a thread name starting with a digit or with a to f would be
    // swallowed by it.
    column->selectConversation(std::string("a\x1ft2"));
    editor.edit({labelToken("INBOX"), RuleToken(RuleToken::Op{"OR"}, "OR"), labelToken("Work")});
    ASSERT_TRUE(column->showsPreview());
    // The edit has only started the pause; the request goes out here.
    pause.elapse();
    ASSERT_EQ(source.requests.size(), 1u);
    source.answer(0, previewOf(1234, 20, true));
    // Gives the preview's view a turn of the event loop to take in the answer.
    QApplication::processEvents();
    EXPECT_EQ(column->preview()->view().shownCaption(),
              "The edited filters find about 1,234 conversations in Gmail");
    EXPECT_EQ(column->preview()->view().page().footer, "The 20 newest of about 1,234");
    saveScreenshot(column.get(), "mail-rule-preview");

    editor.edit({labelToken("INBOX")});
    EXPECT_FALSE(column->showsPreview());
    // The selection made before the edit survives the time the list was hidden.
    EXPECT_EQ(column->list()->selectedId(), std::string("a\x1ft2"));
    // Losing every label shows the list, not the preview.
    editor.edit({});
    EXPECT_FALSE(column->showsPreview());
}

TEST_F(SmartFolderMailColumnTest, EmptyPlaceholderSaysWhetherTheFolderEverSynced) {
    state().mailLists().setConversationsByMapping({});
    // No sync time means the folder has never synced, which selects the first of the two texts. A
    // time such as 5 selects the second.
    folder.lastSyncAt.reset();
    state().smartFolders().setMappings({folder});
    auto column = makeColumn();
    ASSERT_TRUE(column->showsPlaceholder());
    EXPECT_EQ(column->placeholder()->description(), "Mail appears here as Corvane syncs it.");
    folder.lastSyncAt = 5;
    // Published while the column is open, so the text has to change in place.
    state().smartFolders().setMappings({folder});
    EXPECT_EQ(column->placeholder()->description(), "Mail matching the rule appears here.");
    // The first setMappings came before the column existed, so the editor hears of the second one
    // alone.
    ASSERT_EQ(editor.updates.size(), 1u);
    EXPECT_EQ(editor.updates[0].lastSyncAt, 5);
}

TEST_F(SmartFolderMailColumnTest, AnUnresolvedIssueOfItsOwnDimsAndShowsTheBanner) {
    // The notice is about m1 and lasts until it is resolved. Together these dim the list, as the
    // conversations may no longer match what is on disk.
    setNotifications({notice("folder-missing", "The output folder of “Receipts” was moved or deleted",
                             std::string("Corvane can’t find /home/user/Mail/Receipts."),
                             NotificationSubject::smartFolder("m1"), NotificationAction::locateFolder("m1"),
                             AppNotification::Lifetime::untilResolved, {"m1"})});
    auto column = makeColumn();
    ASSERT_NE(column->banner(), nullptr);
    EXPECT_DOUBLE_EQ(column->listOpacity(), 0.6);
    // The notice does carry a detail, but this banner shows the title without it.
    EXPECT_EQ(column->banner()->detailLabel(), nullptr);
    // A problem that lasts until resolved can't be waved away, so there is no dismiss button.
    EXPECT_EQ(column->banner()->dismissButton(), nullptr);
    EXPECT_EQ(column->banner()->fixButton()->text(), "Choose Folder…");
    column->banner()->fixButton()->click();
    EXPECT_EQ(activated, (std::vector<std::string>{"folder-missing"}));
    saveScreenshot(column.get(), "mail-problem-banner");
}

TEST_F(SmartFolderMailColumnTest, AFolderItCannotReadOrWriteOffersChooseFolderBesideTryAgain) {
    // The notice carries the retry action alone; the column adds the folder choice as a second
    // button.
    setNotifications(
        {notice("access:m1",
                "Corvane can\u2019t read or write \u201cReceipts\u201d: check the folder\u2019s permissions",
                std::string("Receipts won\u2019t update until then."), NotificationSubject::smartFolder("m1"),
                NotificationAction::retryAccess({"m1"}), AppNotification::Lifetime::untilResolved, {"m1"})});
    auto column = makeColumn();
    column->resize(640, 600);
    column->show();
    ASSERT_NE(column->banner(), nullptr);
    EXPECT_EQ(column->banner()->fixButton()->text(), "Try Again");
    ASSERT_NE(column->banner()->alternativeButton(), nullptr);
    EXPECT_EQ(column->banner()->alternativeButton()->text(), "Choose Folder\u2026");
    // The second button is clicked first, so its action is expected first. Both clicks report the
    // same notice id, and just the recorded action tells them apart.
    column->banner()->alternativeButton()->click();
    column->banner()->fixButton()->click();
    EXPECT_EQ(activated, (std::vector<std::string>{"access:m1", "access:m1"}));
    EXPECT_EQ(activatedActions,
              (std::vector<std::optional<NotificationAction>>{NotificationAction::chooseFolder("m1"),
                                                              NotificationAction::retryAccess({"m1"})}));
    saveScreenshot(column.get(), "mail-problem-banner-access");
}

TEST_F(SmartFolderMailColumnTest, ALongNameInTheBannerIsCutInsideTheSentenceAndReadsWholeInTheTooltip) {
    const struct {
        std::string name;
        int width;
        const char* screenshot;
    } cases[] = {
        {"Quarterly Reports Archive 26", 360, "mail-problem-banner-name-29"},
        {std::string(1000, 'R'), 420, "mail-problem-banner-long-name"},
        {"Receipts " + std::string(600, 'x') + " 2026", 560, "mail-problem-banner-long-spaced-name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 30));
        folder.displayName = c.name;
        state().smartFolders().setMappings({folder});
        // The title as the sync issues build it.
        const auto issues = SyncIssues::build({}, {folder}, {}, {}, {"m1"}, {}, std::nullopt);
        ASSERT_EQ(issues.size(), 1u);
        // Set before the column is built, so each round starts with its banner in place. The
        // column of the previous round is already gone.
        setNotifications({issues.front().notification({})});
        auto column = makeColumn();
        column->resize(c.width, 600);
        QApplication::processEvents();
        ASSERT_NE(column->banner(), nullptr);
        ElidedLabel* title = column->banner()->titleLabel();
        // The text as displayed, with the line break and the cut already in it.
        const QString shown = title->text();
        EXPECT_LE(shown.count(u'\n'), 1) << "two lines at most";
        // Two lines of the label's own font, with two pixels to spare for rounding.
        EXPECT_LE(title->height(), 2 * title->fontMetrics().lineSpacing() + 2);
        // The break can fall between any two words, so it is turned back into a space before the
        // sentence is compared.
        const QString oneLine = QString(shown).replace(u'\n', u' ');
        // Three letters of the name are enough, as the cut may come soon after them. The beginning
        // and end of the sentence must both survive, which puts the cut inside the name.
        EXPECT_TRUE(oneLine.startsWith("The folder for " + QString::fromStdString(c.name).left(3)))
            << oneLine.toStdString();
        EXPECT_TRUE(oneLine.endsWith(" was moved or deleted")) << oneLine.toStdString();
        if (title->isElided()) {
            EXPECT_TRUE(title->toolTip().contains(QString::fromStdString(c.name)));
        }
        EXPECT_TRUE(column->banner()->fixButton()->isVisible());
        // A long title must not push the button past the banner's right edge.
        EXPECT_LE(column->banner()->fixButton()->geometry().right(), column->banner()->width());
        saveScreenshot(column.get(), c.screenshot);
    }
}

TEST_F(SmartFolderMailColumnTest, ADismissibleErrorOrAnAccountIssueDoesNotDim) {
    // The notice is about this folder too, but it is dismissible, so the list stays at full
    // opacity.
    setNotifications(
        {notice("save", "Couldn’t save Receipts", std::string("  "), NotificationSubject::smartFolder("m1"),
                std::nullopt, AppNotification::Lifetime::dismissible, {"m1"})});
    auto column = makeColumn();
    ASSERT_NE(column->banner(), nullptr);
    EXPECT_DOUBLE_EQ(column->listOpacity(), 1.0);
    EXPECT_EQ(column->banner()->detailLabel(), nullptr) << "a blank detail shows no line";
    ASSERT_NE(column->banner()->dismissButton(), nullptr);
    column->banner()->dismissButton()->click();
    EXPECT_EQ(dismissed, (std::vector<std::string>{"save"}));

    // Replaces the notice while the column is open. It lists no folder and names account a, which
    // the folder's rule uses, so it gets a banner without dimming the list.
    setNotifications(
        {notice("signed-out", "a@example.com is signed out", std::nullopt, NotificationSubject::account("a"),
                NotificationAction::reconnect("a"), AppNotification::Lifetime::untilResolved, {})});
    // The banner is asked for again after the change instead of keeping the earlier pointer, which
    // may no longer be valid.
    ASSERT_NE(column->banner(), nullptr);
    EXPECT_EQ(column->banner()->notification().id, "signed-out");
    EXPECT_DOUBLE_EQ(column->listOpacity(), 1.0);
}

TEST_F(SmartFolderMailColumnTest, MenuOpensCopiesAndShowsInFiles) {
    auto column = makeColumn();
    const Conversation first = column->list()->conversations()[0];
    const Conversation second = column->list()->conversations()[1];
    auto menu = column->menuFor(second);
    QStringList texts;
    // Separators count as actions, so the indexes used below are 0 for opening, 2 for Files, 3 for
    // the subject and 4 for the path.
    for (QAction* action : menu->actions()) {
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(texts,
              (QStringList{"Open Conversation", "-", "Show in Files", "Copy Subject", "Copy Relative Path"}));
    EXPECT_TRUE(menu->actions()[2]->isEnabled());
    EXPECT_FALSE(menu->actions()[4]->isEnabled()) << "no written file without storage";

    menu->actions()[3]->trigger();
    // The stored subject has spaces at both ends; the copied one has none.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Receipt 2291");

    // The spy has to be connected before the action runs, or the signal would be missed.
    QSignalSpy opened(column.get(), &SmartFolderMailColumn::openConversation);
    menu->actions()[0]->trigger();
    ASSERT_EQ(opened.size(), 1);
    const auto value = opened[0][0].value<ThreadWindowValue>();
    EXPECT_EQ(value, (ThreadWindowValue{"m1", "a", "t2"}));
    // Opening from the menu also selects the conversation, though nothing was selected in the list
    // before.
    EXPECT_EQ(column->selectedConversationId(), second.id);

    // Nothing written yet: the output folder itself is shown.
    await(column->showInFiles(first));
    EXPECT_EQ(files.revealed, (std::vector<std::filesystem::path>{"/home/user/Mail/Receipts"}));
    // Without a written file the preview does nothing.
    await(column->quickLook());
    EXPECT_TRUE(quickLookPanel.toggled.empty());
}

TEST_F(SmartFolderMailColumnTest, AFolderWithoutFilesCannotShowInFiles) {
    // Changed before makeColumn, which hands this copy to the column.
    folder.layout = "emlFilesOnly";
    auto column = makeColumn();
    auto menu = column->menuFor(column->list()->conversations()[0]);
    EXPECT_FALSE(menu->actions()[2]->isEnabled());
}

TEST(MessageFileLocation, RefusesPathsThatLeaveTheFolder) {
    EXPECT_EQ(messageFileInFolder("messages/a [1].md", "/out"),
              std::filesystem::path("/out/messages/a [1].md"));
    // Going up is allowed while the result stays inside: messages/../b.md resolves to b.md in the
    // folder. The slash at the end of the folder makes no difference.
    EXPECT_EQ(messageFileInFolder("messages/../b.md", "/out/"), std::filesystem::path("/out/b.md"));
    EXPECT_EQ(messageFileInFolder("../escape.md", "/out"), std::nullopt);
    // Resolves to /out2/x.md. Its text begins with "/out", so comparing the paths as plain strings
    // would accept it.
    EXPECT_EQ(messageFileInFolder("messages/../../out2/x.md", "/out"), std::nullopt);
    // An absolute path replaces the folder when the two are joined, so it has to be refused.
    EXPECT_EQ(messageFileInFolder("/etc/passwd", "/out"), std::nullopt);
    EXPECT_EQ(messageFileInFolder("", "/out"), std::nullopt);
    // A dot names the folder itself and not a file in it.
    EXPECT_EQ(messageFileInFolder(".", "/out"), std::nullopt);
}

} // namespace
} // namespace corvane::testing
