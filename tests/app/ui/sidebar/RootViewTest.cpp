// The root view's columns for each selection, the new Smart Folder made from the label grid
// through the real actions, and the mail column's Open reaching the conversation opener.
#include "app/ui/window/RootView.h"

#include "app/actions/AccountActions.h"
#include "app/actions/UserActions.h"
#include "app/platform/FakeQuickLookPanel.h"
#include "app/state/Conversation.h"
#include "app/state/LaunchStatus.h"
#include "app/state/StoragePhase.h"
#include "app/state/SyncController.h"
#include "app/state/ThreadWindowValue.h"
#include "app/state/WindowNavigation.h"
#include "app/ui/editor/LocationSection.h"
#include "app/ui/editor/SmartFolderEditorColumn.h"
#include "app/ui/editor/SmartFolderEditorModel.h"
#include "app/ui/editor/SmartFolderEditorStore.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/ProblemBanner.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/mail/ConversationListView.h"
#include "app/ui/mail/NewSmartFolderMailColumn.h"
#include "app/ui/mail/SmartFolderMailColumn.h"
#include "app/ui/rules/RuleRowView.h"
#include "app/ui/settings/OAuthClientEditor.h"
#include "app/ui/sidebar/AccountDetailView.h"
#include "app/ui/sidebar/ContainerDetailView.h"
#include "app/ui/sidebar/FirstRunView.h"
#include "app/ui/sidebar/LabelGridModel.h"
#include "app/ui/sidebar/SmartFolderChooser.h"
#include "core/gmail/FakeGmailService.h"
#include "core/model/MappingRule.h"
#include "core/tree/TreeFileRepository.h"
#include "tests/app/actions/ActionsTestFixture.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <fstream>

namespace corvane {
namespace {

using testing::saveScreenshot;
using testing::waitUntil;

// Serves as both the id and the email of the account, so the labels, rules and messages built
// below all refer to the same record.
constexpr const char* demoAccount = "demo@corvane.invalid";

// Records the conversation windows it was asked for.
class RecordingOpener final : public ConversationWindowOpener {
public:
    void openConversation(const ThreadWindowValue& value) override { opened.push_back(value); }
    std::vector<ThreadWindowValue> opened;
};

// The rule is one label token tied to demoAccount, encoded the way the editor reads it back. No
// output path is set here; a test that needs files on disk has to fill it in.
MappingRecord folder(std::string id, std::string name, const std::string& labelId, std::int64_t createdAt) {
    MappingRecord record;
    record.id = std::move(id);
    record.displayName = std::move(name);
    record.layout = "markdownFiles";
    record.createdAt = createdAt;
    record.lastSyncAt = 1'700'000'000;
    record.ruleJSON = MappingRule::encoded({MappingRuleToken::label(labelId, demoAccount)});
    return record;
}

// One message makes one group, so front() is that conversation. The message id is the thread id
// with -1 added: thread t-2 holds message t-2-1, the id that appears in the file name of the
// preview test.
Conversation conversation(const std::string& thread, const std::string& sender, const std::string& subject,
                          std::int64_t date) {
    MessageRecord message;
    message.accountId = demoAccount;
    message.messageId = thread + "-1";
    message.threadId = thread;
    message.internalDate = date;
    message.fromName = sender;
    message.subject = subject;
    return Conversation::group({message}, {}).front();
}

// The members are shared by the root views that the tests build as locals in their bodies. Those
// views hold on to the state, the navigation and the opener, and being locals they are destroyed
// before the fixture is, so the references stay valid for as long as a view lives.
struct RootViewTest : ::testing::Test {
    static void SetUpTestSuite() { useFallbackIconTheme(); }

    testing::StateTestFixture fixture;
    LaunchStatus& state = *fixture.state;
    WindowNavigation navigation;
    RecordingOpener opener;

    // Fills the state by hand, with no storage or network behind it. The phase turns ready last,
    // when the account, labels, Smart Folders and conversations are already in place, so a view
    // never sees ready storage with half of the data. Only sf-invoices gets conversations;
    // sf-legal has none.
    void demo() {
        state.signIn().setOauthClientId(std::string("1234-desktop.apps.googleusercontent.com"));
        state.accounts().setAccounts({AccountRecord{.id = demoAccount,
                                                    .email = demoAccount,
                                                    .oauthTokenRef = "t",
                                                    .lastHistoryId = {},
                                                    .createdAt = 0,
                                                    .updatedAt = 0,
                                                    .signedOutAt = {}}});
        state.accounts().setLabelsByAccount({{demoAccount,
                                              {{demoAccount, "Label_Invoices", "Invoices", "user", "#0A84FF"},
                                               {demoAccount, "Label_Legal", "Legal", "user", "#34C759"},
                                               {demoAccount, "Label_Travel", "Travel", "user", "#ff9f0a"}}}});
        state.smartFolders().setMappings({folder("sf-invoices", "Invoices", "Label_Invoices", 1),
                                          folder("sf-legal", "Legal papers", "Label_Legal", 2)});
        // Dates count back from the present: one hour, 25 hours and a little over four and a half
        // days. The list shows the newest first, so rows 0, 1 and 2 are t-1, t-2 and t-3, and the
        // tests below pick conversations by those row numbers.
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        state.mailLists().setConversationsByMapping(
            {{"sf-invoices",
              {conversation("t-1", "Acme Billing", "Your invoice for March", now - 3'600),
               conversation("t-2", "Northwind Traders", "Receipt 2291: paid in full", now - 90'000),
               conversation("t-3", "City Water", "Quarterly statement", now - 400'000)}}});
        state.storage().setStoragePhase(StoragePhase::ready());
    }

    // The opener goes in by address and records what the view asks for. The Quick Look factory is
    // left empty, so a test that needs a preview panel builds its own RootView. The caller owns
    // the result and must let it go before the fixture ends.
    std::unique_ptr<RootView> show() {
        auto root = std::make_unique<RootView>(
            state, navigation, RootView::Callbacks{},
            MailColumnPorts{.conversations = &opener, .fileManager = nullptr, .makeQuickLook = {}});
        root->resize(1280, 760);
        root->show();
        return root;
    }

    // Selects and waits for the pane that selection shows.
    static void select(RootView& root, std::optional<SidebarSelection> selection) {
        root.selection().select(std::move(selection));
        // Several turns give events posted while handling earlier ones a chance to run as well.
        // The number is fixed and no condition is checked, so a test that depends on slower work
        // still has to wait for it with waitUntil.
        for (int turn = 0; turn < 3; ++turn) {
            QApplication::processEvents();
        }
    }
};

TEST_F(RootViewTest, EachSelectionShowsItsColumns) {
    demo();
    auto root = show();
    // The first mail column appears without any select call, from the model's own choice of a
    // Smart Folder. Waiting for it keeps that automatic selection from arriving in the middle of
    // the cases.
    ASSERT_TRUE(waitUntil([&] { return root->smartFolderMailColumn() != nullptr; }));

    struct Case {
        std::optional<SidebarSelection> selection;
        const char* pane;
        const char* mailColumnOf; // the Smart Folder of the mail column; none: no mail column
    };
    // The cases run in order on the same window, so each one also tests leaving the previous pane.
    // A container is shown without checking that it exists, while the unknown Smart Folder id
    // "gone" ends in the same empty pane as no selection at all.
    const std::vector<Case> cases = {
        {SidebarSelection::smartFolder("sf-invoices"), "smartFolderColumns", "sf-invoices"},
        {SidebarSelection::smartFolder("sf-legal"), "smartFolderColumns", "sf-legal"},
        {SidebarSelection::account(demoAccount), "accountDetail", nullptr},
        {SidebarSelection::container("/Archive/2023"), "containerDetail", nullptr},
        {SidebarSelection::smartFolder("gone"), "emptySelection", nullptr},
        {std::nullopt, "emptySelection", nullptr},
    };
    QWidget* previousColumn = nullptr;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.pane + std::string(" ") + (test.selection ? test.selection->value : "none"));
        select(*root, test.selection);
        ASSERT_NE(root->currentDetail(), nullptr);
        EXPECT_EQ(root->currentDetail()->objectName(), test.pane);
        // Without a Smart Folder both columns must be empty: a leftover editor would still be tied
        // to the folder that was shown before.
        if (!test.mailColumnOf) {
            EXPECT_EQ(root->mailColumn(), nullptr);
            EXPECT_EQ(root->editorColumn()->editor(), nullptr);
            continue;
        }
        SmartFolderMailColumn* column = root->smartFolderMailColumn();
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(column->mapping().id, test.mailColumnOf);
        EXPECT_NE(column, previousColumn) << "each Smart Folder gets a fresh column";
        previousColumn = column;
        SmartFolderEditorModel* editor = root->editorColumn()->editor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->mapping());
        EXPECT_EQ(editor->mapping()->id, test.mailColumnOf)
            << "the editor beside it is the same Smart Folder's";
        EXPECT_TRUE(root->editorColumn()->editButton()->isVisible());
    }
    // Two later cases have replaced the container pane by now, yet it is still there and keeps its
    // text. The name is the last part of the path, so /Archive/2023 gives 2023.
    EXPECT_EQ(root->containerDetail()->nameLabel()->text(), "2023");

    // A new Smart Folder: the editor in create mode beside the new folder's column; cancelling
    // returns to what was selected before.
    select(*root, SidebarSelection::account(demoAccount));
    root->beginNewSmartFolder();
    QApplication::processEvents();
    EXPECT_EQ(root->currentDetail()->objectName(), "smartFolderColumns");
    // The column of an unsaved folder is a different class from the one for stored folders, so it
    // is reached through the general mailColumn() and a cast, not through smartFolderMailColumn().
    ASSERT_NE(qobject_cast<NewSmartFolderMailColumn*>(root->mailColumn()), nullptr);
    ASSERT_NE(root->editorColumn()->editor(), nullptr);
    EXPECT_TRUE(root->editorColumn()->editor()->isNew());
    EXPECT_EQ(root->editorColumn()->saveButton()->text(), "Create");
    EXPECT_TRUE(root->editorColumn()->saveButton()->isVisible());
    // Cancel has three effects to check: the selection returns to the account, the pane follows
    // it, and the editor store lets go of the unsaved folder's editor, so a later start does not
    // find the old one.
    QTest::mouseClick(root->editorColumn()->cancelButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(root->selection().selection(), SidebarSelection::account(demoAccount));
    EXPECT_EQ(root->currentDetail()->objectName(), "accountDetail");
    EXPECT_EQ(root->editors().newFolder(), nullptr);
}

TEST_F(RootViewTest, RemovingTheShownSmartFolderDropsItsColumnsAndEditor) {
    demo();
    auto root = show();
    select(*root, SidebarSelection::smartFolder("sf-legal"));
    // Both the column and the stored editor must exist first. Otherwise the null editor after the
    // removal could simply mean that none had been made.
    ASSERT_NE(root->smartFolderMailColumn(), nullptr);
    ASSERT_NE(root->editors().existingEditor("sf-legal"), nullptr);
    // The list is replaced in the state and not in the view, so the view has to notice by itself.
    // sf-legal is missing from the new list, which leaves sf-invoices as the only folder the
    // repair can choose.
    state.smartFolders().setMappings({folder("sf-invoices", "Invoices", "Label_Invoices", 1)});
    QApplication::processEvents();
    EXPECT_EQ(root->editors().existingEditor("sf-legal"), nullptr);
    ASSERT_NE(root->smartFolderMailColumn(), nullptr);
    EXPECT_EQ(root->smartFolderMailColumn()->mapping().id, "sf-invoices") << "the repair rule's choice";
}

TEST_F(RootViewTest, AccountPaneShowsTheAccountsProblemBannerAndItsDismissal) {
    demo();
    auto root = show();
    state.notifications().postReport("Couldn’t refresh the labels", std::string("The connection was reset."),
                                     NotificationSubject::account(demoAccount), std::nullopt,
                                     std::string("labels"));
    // Seen, then past the settling pause of new notifications.
    state.notifications().refreshNotifications();
    // The pause is measured on the fixture's clock, so moving it three seconds costs no real time.
    // The refresh before the step registers the report and the one after it finds the pause over;
    // with a single refresh the banner would not be due yet.
    fixture.clock.advance(std::chrono::seconds(3));
    state.notifications().refreshNotifications();
    select(*root, SidebarSelection::account(demoAccount));
    ASSERT_TRUE(waitUntil([&] { return root->accountDetail()->banner() != nullptr; }));
    ProblemBanner* banner = root->accountDetail()->banner();
    EXPECT_EQ(banner->titleLabel()->text(), "Couldn’t refresh the labels");
    ASSERT_NE(banner->dismissButton(), nullptr) << "a recorded error can be dismissed";
    QApplication::processEvents();
    saveScreenshot(root.get(), "root-account-banner");
    // The click changes the notification state, and the pane drops its banner in response. That
    // need not happen within the click itself, hence the wait. The local banner pointer must not
    // be used after this point.
    QTest::mouseClick(banner->dismissButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return root->accountDetail()->banner() == nullptr; }));
}

TEST_F(RootViewTest, OpenInTheMailColumnAsksTheOpenerForThatThread) {
    demo();
    auto root = show();
    select(*root, SidebarSelection::smartFolder("sf-invoices"));
    SmartFolderMailColumn* column = root->smartFolderMailColumn();
    ASSERT_NE(column, nullptr);
    ConversationListView* list = column->list();
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(list->objectName(), "conversationList");
    QApplication::processEvents();
    saveScreenshot(root.get(), "root-smart-folder-mail");

    list->setFocus();
    // Making a row current opens nothing by itself; the count of one after Return shows that. Row
    // 1 is t-2, and the recorded value also names the Smart Folder and the account, because a
    // thread id alone does not say where the window was opened from.
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0],
              (ThreadWindowValue{.mappingId = "sf-invoices", .accountId = demoAccount, .threadId = "t-2"}));

    // visualRect answers in viewport coordinates, so the double click is sent to the viewport and
    // not to the list around it. Row 2 is t-3, recorded as the second request.
    const QRect row = list->visualRect(list->model()->index(2, 0));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_EQ(opener.opened[1].threadId, "t-3");
}

TEST_F(RootViewTest, SpacePreviewsTheNewestMessageFileThroughTheColumnsPanel) {
    fixture.start();
    // start() leaves its launch work running, up to the sync loop's first pass; a reload from
    // the empty store on the way would replace the Smart Folders arranged below.
    fixture.state->sync().setPaused(true);
    ASSERT_TRUE(waitUntil([&] { return fixture.state->sync().isStarted(); }));
    ASSERT_TRUE(testing::drainQueuedEvents());
    demo();
    const std::filesystem::path output = fixture.folder.path() / "Invoices";
    std::filesystem::create_directories(output / "messages");
    // This one record takes the place of both folders from demo(). It keeps the id sf-invoices, so
    // the conversations set there still belong to it, and adds the output folder and message
    // format that a preview needs to find a file.
    MappingRecord invoices = folder("sf-invoices", "Invoices", "Label_Invoices", 1);
    invoices.outputPath = output.string();
    invoices.messageFormat = "markdown";
    state.smartFolders().setMappings({invoices});
    // The same relative path is used for the file on disk and for the row recorded under the Smart
    // Folder, so the two agree. The part in brackets is the id that conversation() gives the
    // message of t-2, which is the conversation in row 1.
    const std::string relative = "messages/2024-03-01 [t-2-1].md";
    std::ofstream(output / relative) << "# Receipt\n";
    TreeFileRepository(state.storage().database()->dbPool())
        .upsert({invoices.id, relative, "hash", std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt});

    // The factory lambda writes to these two by reference, so they are declared before the root
    // view and outlive it. Ownership of the panel passes to the view, and the raw pointer kept
    // here is usable only while the view keeps that panel.
    FakeQuickLookPanel* panel = nullptr;
    std::filesystem::path panelFolder;
    RootView root(state, navigation, {},
                  {.conversations = &opener,
                   .fileManager = nullptr,
                   .makeQuickLook = [&](QWidget*, const std::filesystem::path& outputFolder) {
                       auto made = std::make_unique<FakeQuickLookPanel>();
                       panel = made.get();
                       panelFolder = outputFolder;
                       return std::unique_ptr<QuickLookPanel>(std::move(made));
                   }});
    root.resize(1280, 760);
    root.show();
    select(root, SidebarSelection::smartFolder("sf-invoices"));
    ASSERT_NE(root.smartFolderMailColumn(), nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panelFolder, output);
    ConversationListView* list = root.smartFolderMailColumn()->list();
    // Row 1 has to exist before it can be made current: an index from an empty model is invalid,
    // and Space would then have no conversation to preview.
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() > 1; }));
    list->setFocus();
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !panel->toggled.empty(); })) << "the file is looked up on a worker";
    ASSERT_EQ(panel->toggled.size(), 1u);
    // Both sides are compared as normalised text, without touching the disk. The panel gets an
    // absolute path, built from the output folder and the recorded relative path.
    EXPECT_EQ(panel->toggled[0], (output / relative).lexically_normal());
    EXPECT_TRUE(opener.opened.empty()) << "Space previews; it opens no window";
}

TEST_F(RootViewTest, ContainerPaneListsItsEntriesAndSelectsThem) {
    // The root has no last part and keeps its slash, and a slash at the end does not produce an
    // empty name.
    EXPECT_EQ(containerFolderName("/"), "/");
    EXPECT_EQ(containerFolderName("/Work/Clients/"), "Clients");
    demo();
    const std::vector<TreeNode> tree = {{.id = "c-work",
                                         .path = "/Work",
                                         .name = "Work",
                                         .kind = TreeNode::Kind::container,
                                         .mappingId = std::nullopt,
                                         .children = {{.id = "c-clients",
                                                       .path = "/Work/Clients",
                                                       .name = "Clients",
                                                       .kind = TreeNode::Kind::container,
                                                       .mappingId = std::nullopt,
                                                       .children = {}},
                                                      {.id = "sf-invoices",
                                                       .path = "/Work/Invoices",
                                                       .name = "Invoices",
                                                       .kind = TreeNode::Kind::smartFolder,
                                                       .mappingId = std::string("sf-invoices"),
                                                       .children = {}},
                                                      {.id = "sf-old",
                                                       .path = "/Work/Old",
                                                       .name = "Old receipts",
                                                       .kind = TreeNode::Kind::smartFolder,
                                                       .mappingId = std::string("sf-old"),
                                                       .children = {}}}}};
    // Only direct children count, so /Work gives three. An existing container without children and
    // a path that is not in the tree both give an empty result, and a caller cannot tell them
    // apart from it.
    EXPECT_EQ(containerChildren(tree, "/Work").size(), 3u);
    EXPECT_TRUE(containerChildren(tree, "/Work/Clients").empty());
    EXPECT_TRUE(containerChildren(tree, "/Nowhere").empty());

    std::vector<SidebarSelection> selected;
    ContainerDetailView view(state, [&](SidebarSelection selection) { selected.push_back(selection); });
    view.resize(840, 520);
    view.show(std::string("/Work"), tree);
    // The class has its own show taking a path and a tree, which hides the one inherited from
    // QWidget. The qualified call is needed to make the window visible.
    view.QWidget::show();
    EXPECT_EQ(view.nameLabel()->text(), "Work");
    EXPECT_EQ(view.pathLabel()->text(), "/Work");
    ASSERT_EQ(view.entries()->count(), 3);
    EXPECT_EQ(view.entries()->item(1)->toolTip(), "Show Invoices");
    QApplication::processEvents();
    saveScreenshot(&view, "root-container-pane");
    // The rows follow the order of the tree. A container is reported by its path and a Smart
    // Folder by its mapping id. sf-old is not among the folders of demo(), yet it is listed and
    // reported like the others, since the pane works from the tree it is given.
    for (int row = 0; row < 3; ++row) {
        QTest::mouseClick(view.entries()->viewport(), Qt::LeftButton, {},
                          view.entries()->visualItemRect(view.entries()->item(row)).center());
    }
    EXPECT_EQ(selected, (std::vector<SidebarSelection>{SidebarSelection::container("/Work/Clients"),
                                                       SidebarSelection::smartFolder("sf-invoices"),
                                                       SidebarSelection::smartFolder("sf-old")}));

    // No node has the path "/", and the top-level Work is not listed as its child, so the pane
    // turns to its empty state. The same view is reused, so the three earlier entries must also be
    // gone.
    view.show(std::string("/"), tree);
    EXPECT_EQ(view.nameLabel()->text(), "/");
    EXPECT_TRUE(view.showsEmptyFolder());
}

TEST_F(RootViewTest, FirstRunCardOneHoldsTheClientEditor) {
    // Ready storage without accounts or Smart Folders is what leads to the first-run pane, so
    // demo() is not called here.
    state.storage().setStoragePhase(StoragePhase::ready());
    auto root = show();
    ASSERT_TRUE(waitUntil([&] { return root->currentDetail() == root->firstRun(); }));
    auto* editor = root->firstRun()->card(0)->findChild<OAuthClientEditor*>();
    ASSERT_NE(editor, nullptr) << "a client can be installed right from the first card";
    EXPECT_TRUE(editor->isVisible());
    QApplication::processEvents();
    saveScreenshot(root.get(), "root-first-run-client-editor");

    // Setting the client id is enough to finish the card, without going through its editor. The
    // later search must return null because the editor was removed: findChild would still find one
    // that was merely hidden.
    state.signIn().setOauthClientId(std::string("1234-desktop.apps.googleusercontent.com"));
    ASSERT_TRUE(waitUntil([&] { return root->firstRun()->card(0)->state() == SetupStepState::done; }));
    EXPECT_EQ(root->firstRun()->card(0)->findChild<OAuthClientEditor*>(), nullptr)
        << "a done card shows no editor";
}

// Over the real actions and storage: the demo account's label grid, the chooser's new-folder
// row, the editor's folder choice and Create.
class RootViewCreationTest : public ::testing::Test {
protected:
    RootViewCreationTest() {
        useFallbackIconTheme();
        demo = fixture.addAccount(std::string(FakeGmailService::accountId));
        // The label refresh is awaited to its end before the reload, so one reload brings both the
        // account and its labels into the state. The phase turns ready after that, and the views
        // built by the tests start with a filled label grid.
        testing::await(accountActions(*fixture.state).refreshLabels(std::vector<AccountRecord>{demo}));
        fixture.reload();
        fixture.state->storage().setStoragePhase(StoragePhase::ready());
    }
    // The destructor body runs before the members are destroyed. Waiting for the pool here keeps a
    // worker that is still busy from using the state or the storage after the fixture has gone.
    ~RootViewCreationTest() override { fixture.workers.pool().waitForDone(); }

    testing::ActionsTestFixture fixture;
    AccountRecord demo;
    WindowNavigation navigation;
};

TEST_F(RootViewCreationTest, CreatingFromTheLabelGridSelectsTheNewSmartFolderAndShowsItsMail) {
    RootView root(*fixture.state, navigation, {});
    root.resize(1280, 760);
    root.show();
    root.selection().select(SidebarSelection::account(demo.id));
    ASSERT_TRUE(waitUntil([&] { return root.currentDetail() == root.accountDetail(); }));
    LabelGridModel* grid = root.accountDetail()->gridModel();
    // The row is looked up by label id, so the test does not depend on how the grid sorts. rowAt
    // may return null, which the condition skips, and a label that is absent leaves -1 and stops
    // the test at the assertion below.
    int invoicesRow = -1;
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (const LabelGridRow* gridRow = grid->rowAt(row);
            gridRow && gridRow->label.labelId == "Label_Invoices") {
            invoicesRow = row;
        }
    }
    ASSERT_GE(invoicesRow, 0);
    SmartFolderChooser* chooser = root.accountDetail()->openChooser(invoicesRow);
    ASSERT_NE(chooser, nullptr);
    // A list gets keyboard focus only in an active window, so the chooser is activated and its
    // focus awaited. Return then takes the current row, which starts the new folder with the
    // label's name.
    QApplication::setActiveWindow(chooser);
    ASSERT_TRUE(waitUntil([&] { return chooser->list()->hasFocus(); }));
    QTest::keyClick(chooser->list(), Qt::Key_Return);

    ASSERT_TRUE(
        waitUntil([&] { return root.editorColumn()->editor() && root.editorColumn()->editor()->isNew(); }));
    SmartFolderEditorColumn* editor = root.editorColumn();
    EXPECT_EQ(editor->titleLabel()->text(), "Invoices");
    EXPECT_EQ(root.selection().newFolder()->name, "Invoices") << "the sidebar's new row follows the editor";
    const auto output = fixture.folder.path() / "Invoices";
    std::filesystem::create_directories(output);
    // The answer is queued before the click, because the fake chooser replies from this queue when
    // the location section asks for a folder. The folder already exists on disk by then. Choosing
    // it is what the wait for an enabled Create button depends on.
    fixture.folderChooser.answers.push_back(output);
    QTest::mouseClick(editor->locationSection()->chooseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return editor->saveButton()->isEnabled(); }));
    for (int turn = 0; turn < 5; ++turn) {
        QApplication::processEvents();
    }
    // The label's name shows whole beside its count: the row has room for it.
    const auto titles = editor->findChildren<RuleLabelTitle*>();
    ASSERT_EQ(titles.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return !titles.front()->findChild<ElidedLabel*>()->isElided(); }))
        << titles.front()->findChild<ElidedLabel*>()->text().toStdString();
    saveScreenshot(&root, "root-editor-creating-smart-folder");

    // From the keyboard: the focus stays on the buttons, where Edit takes Create's place.
    root.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    editor->saveButton()->setFocus();
    QTest::keyClick(editor->saveButton(), Qt::Key_Space);
    // The id is derived from the account and the label, so the test can compute it beforehand and
    // recognise the created folder without reading it back from the storage.
    const std::string id = MappingIdentity::stableId(demo.id, "Label_Invoices");
    ASSERT_TRUE(waitUntil([&] {
        return root.smartFolderMailColumn() && root.smartFolderMailColumn()->mapping().id == id;
    })) << "the new Smart Folder is selected and its mail column shown";
    EXPECT_TRUE(waitUntil([&] { return root.mailColumn()->isVisible(); })) << "beside the editor";
    EXPECT_EQ(root.selection().selection(), SidebarSelection::smartFolder(id));
    EXPECT_EQ(root.editors().newFolder(), nullptr);
    ASSERT_NE(root.editorColumn()->editor(), nullptr);
    EXPECT_FALSE(root.editorColumn()->editor()->isNew());
    // Creating the folder also sets off its sync. The test goes on only when no mapping is syncing
    // any more, so the steps below do not run into that work.
    EXPECT_TRUE(waitUntil([&] { return fixture.state->syncStatus().syncingMappingIds().empty(); }));
    EXPECT_EQ(QApplication::focusWidget(), root.editorColumn()->editButton());

    // The post-processing section's "Set Up…" runs the summariser script's installation,
    // which starts by asking where to put the script.
    QTest::mouseClick(root.editorColumn()->editButton(), Qt::LeftButton);
    auto* setUp = root.findChild<QPushButton*>("summarizerSetUpButton");
    ASSERT_NE(setUp, nullptr);
    // Choosing the output folder has already shown a panel, so the test counts from here and
    // expects exactly one more.
    const std::size_t panelsBefore = fixture.folderChooser.shown.size();
    setUp->click();
    ASSERT_TRUE(waitUntil([&] { return fixture.folderChooser.isOpen(); }));
    EXPECT_EQ(fixture.folderChooser.shown.size(), panelsBefore + 1);
    // The earlier answer has been used up, so the chooser stays open until it is answered here. No
    // folder means the user backed out; the turns after it let the installation end before the
    // view and the fixture are torn down.
    fixture.folderChooser.answer(std::nullopt);
    for (int turn = 0; turn < 5; ++turn) {
        QApplication::processEvents();
    }
}

} // namespace
} // namespace corvane
