// The sidebar, the account pane, the chooser and the first-run setup on the offscreen platform.
#include "app/state/LaunchStatus.h"
#include "app/state/StoragePhase.h"
#include "app/state/WindowNavigation.h"
#include "app/ui/editor/SmartFolderEditorColumn.h"
#include "app/ui/editor/SmartFolderEditorModel.h"
#include "app/ui/kit/BusySpinner.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/settings/OAuthClientEditor.h"
#include "app/ui/sidebar/AccountDetailView.h"
#include "app/ui/sidebar/FirstRunView.h"
#include "app/ui/sidebar/LabelGridModel.h"
#include "app/ui/sidebar/SidebarDelegate.h"
#include "app/ui/sidebar/SidebarModel.h"
#include "app/ui/sidebar/SidebarView.h"
#include "app/ui/sidebar/SmartFolderChooser.h"
#include "app/ui/window/RootView.h"
#include "core/model/MappingRule.h"
#include "tests/app/support/Appearance.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/app/support/TabOrder.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <optional>

namespace corvane {
namespace {

using testing::saveScreenshot;

// Drives the real sidebar, account pane, chooser and first-run widgets through clicks, keys and
// state changes, then checks selection, focus order, geometry, contrast and text. Most cases fill
// a LaunchStatus with the demo account, build a RootView on it and change either its selection or
// the state beneath it. Updates can arrive through posted events, so a test waits for a condition
// or runs the event loop before it measures. Screenshots are saved along the way, while the
// verdict comes from the expectations. The rename, chooser and chip cases skip RootView and use
// their widget or geometry function directly.
constexpr const char* demoAccount = "demo@corvane.invalid";

// Builds a Smart Folder record whose rule matches any of the given labels. The path stays at its
// default, so a test that needs one sets outputPath on the result.
MappingRecord folder(std::string id, std::string name, std::vector<std::string> labelIds,
                     std::int64_t createdAt = 1) {
    MappingRecord record;
    record.id = std::move(id);
    record.displayName = std::move(name);
    record.layout = "markdownFiles";
    record.createdAt = createdAt;
    MappingRule::Tokens tokens;
    for (const std::string& labelId : labelIds) {
        // The operator goes in front of each label but the first, so n labels give 2n - 1 tokens:
        // Label_Legal and INBOX become label, OR, label. An empty list leaves no tokens at all,
        // and the rule is then encoded from nothing.
        if (!tokens.empty()) {
            tokens.push_back(
                {.kind = MappingRuleToken::Kind::op, .value = "OR", .labelName = {}, .accountId = {}});
        }
        tokens.push_back(MappingRuleToken::label(labelId, demoAccount));
    }
    // The rule is encoded once, after the loop, because the record carries it only as JSON and the
    // token list is gone when the function returns.
    record.ruleJSON = MappingRule::encoded(tokens);
    return record;
}

// At the main window's size, shown and active, as a person's click on it leaves it.
bool showActive(RootView& root) {
    root.resize(1120, 720);
    root.show();
    root.activateWindow();
    // Keyboard focus goes to widgets of the active window, so a test that follows Tab or reads the
    // focus widget can't start earlier. The result is false when the window doesn't become active
    // in time, which is why callers assert on it.
    return QTest::qWaitForWindowActive(&root);
}

// googletest builds a new object of this type for each test, so state and navigation start afresh
// and nothing set by one test reaches the next.
struct SidebarWidgetsTest : ::testing::Test {
    // Runs once, before the first test of the suite, so the icon theme is settled before a widget
    // asks for an icon.
    static void SetUpTestSuite() { useFallbackIconTheme(); }

    testing::StateTestFixture fixture;
    // A reference into the fixture above. Members are initialised in the order they are declared,
    // so this line must stay below the fixture or it would bind to an object that isn't built yet.
    LaunchStatus& state = *fixture.state;
    WindowNavigation navigation;

    // Puts a signed-in account with six labels into the state and, unless told otherwise, two
    // Smart Folders. With false the mappings are left as they are, which gives first-run setup an
    // account that has no folder yet.
    void demo(bool withFolders = true) {
        state.signIn().setOauthClientId(std::string("1234-desktop.apps.googleusercontent.com"));
        state.accounts().setAccounts({AccountRecord{.id = demoAccount,
                                                    .email = demoAccount,
                                                    .oauthTokenRef = "t",
                                                    .lastHistoryId = {},
                                                    .createdAt = 0,
                                                    .updatedAt = 0,
                                                    .signedOutAt = {}}});
        // The mix matters to the grid tests. Invoices, Legal and INBOX are used by the two folders
        // below, Travel and STARRED by none, and SPAM is there to be left out of the grid.
        state.accounts().setLabelsByAccount({{demoAccount,
                                              {{demoAccount, "Label_Invoices", "Invoices", "user", "#0A84FF"},
                                               {demoAccount, "Label_Legal", "Legal", "user", "#34C759"},
                                               {demoAccount, "Label_Travel", "Travel", "user", "#ff9f0a"},
                                               {demoAccount, "INBOX", "INBOX", "system", std::nullopt},
                                               {demoAccount, "STARRED", "STARRED", "system", std::nullopt},
                                               {demoAccount, "SPAM", "SPAM", "system", std::nullopt}}}});
        if (withFolders) {
            // The second folder has two labels, so its rule holds an operator and two grid rows
            // lead to the same folder. The creation times 1 and 2 give the folders distinct ages.
            state.smartFolders().setMappings(
                {folder("sf-invoices", "Invoices", {"Label_Invoices"}, 1),
                 folder("sf-legal", "Legal papers", {"Label_Legal", "INBOX"}, 2)});
        }
        // The phase turns ready last, when client id, account, labels and folders are already in
        // place, so whatever waits for storage finds the complete data.
        state.storage().setStoragePhase(StoragePhase::ready());
    }
};

// Uses a bare model, tree view and delegate instead of the sidebar, so each rename the model asks
// for lands in a list the test can count.
TEST_F(SidebarWidgetsTest, InlineRenameEscapeMakesNoCallAndClickingElsewhereRenames) {
    demo();
    SidebarModel model;
    std::vector<std::pair<std::string, std::string>> renames;
    // The callback only records and changes no state. The model is therefore not rebuilt after a
    // rename, and the index taken below stays usable through the whole test.
    model.setRenames({.smartFolder = [&](const std::string& id,
                                         const std::string& name) { renames.emplace_back(id, name); },
                      .newSmartFolder = {}});
    model.rebuild({.tree = TreeNode::leaves(state.smartFolders().mappings()),
                   .accounts = state.accounts().accounts(),
                   .mappingIds = {"sf-invoices", "sf-legal"},
                   .unsavedIds = {},
                   .busyIds = {},
                   .newFolderName = {},
                   .accountAttention = {},
                   .folderAttention = {},
                   .canCreateSmartFolder = true,
                   .storageReady = true,
                   .hasOAuthClient = true});
    QWidget window;
    auto* list = new QTreeView(&window);
    list->setModel(&model);
    // A view doesn't take ownership of its delegate, so the list is passed as parent to have it
    // deleted. The model isn't owned either; it is declared before the window and so outlives the
    // view.
    list->setItemDelegate(new SidebarDelegate(list));
    list->setGeometry(0, 0, 280, 300);
    auto* elsewhere = new QLineEdit(&window);
    elsewhere->setGeometry(0, 310, 280, 24);
    window.resize(280, 340);
    window.show();
    list->expandAll();
    QApplication::setActiveWindow(&window);
    const QModelIndex invoices = model.indexOf(SidebarSelection::smartFolder("sf-invoices"));
    ASSERT_TRUE(invoices.isValid());

    // Opens the inline editor and returns it. The view hands out an open editor through
    // indexWidget, so the result is null when no editor opened or when it isn't a line edit;
    // callers assert on that before typing.
    const auto openEditor = [&] {
        list->setFocus();
        list->setCurrentIndex(invoices);
        list->edit(invoices);
        return qobject_cast<QLineEdit*>(list->indexWidget(invoices));
    };
    QLineEdit* field = openEditor();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Invoices");
    QTest::keyClicks(field, " changed");
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(renames.empty()) << "Esc keeps the old name";

    // Three ways to end with the old name: the same text, nothing but spaces, and the same text
    // padded with spaces and a newline. The last one shows that the comparison is made on the
    // trimmed name.
    for (const char* unchanged : {"Invoices", "   ", "  Invoices \n"}) {
        field = openEditor();
        ASSERT_NE(field, nullptr);
        field->setText(unchanged);
        QTest::keyClick(field, Qt::Key_Return);
        // The delegate may finish closing the editor through posted events. The null check after
        // this makes sure the next round gets a new editor and not the one just used.
        QApplication::processEvents();
        ASSERT_EQ(list->indexWidget(invoices), nullptr);
    }
    EXPECT_TRUE(renames.empty()) << "blank or unchanged names make no call";

    field = openEditor();
    ASSERT_NE(field, nullptr);
    // Selecting the old text makes the typed text replace it. The spaces around the new name are
    // deliberate: "  Bills 2024 " has to arrive as "Bills 2024".
    field->selectAll();
    QTest::keyClicks(field, "  Bills 2024 ");
    // Losing the focus is what commits the name here, as no Return is pressed. The focus is moved
    // explicitly and the click follows, so the test covers both parts of clicking elsewhere.
    elsewhere->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return !renames.empty(); }));
    // Compares the complete list, so a second call for the same edit, one from the focus change
    // and one from the closing editor, would fail as well as a wrong name.
    EXPECT_EQ(renames, (std::vector<std::pair<std::string, std::string>>{{"sf-invoices", "Bills 2024"}}));
}

// Makes records m0, m1 and so on, without labels and with the same creation time. The chooser
// tests care about how many there are, not about their rules.
std::vector<MappingRecord> folders(int count) {
    std::vector<MappingRecord> result;
    for (int index = 0; index < count; ++index) {
        result.push_back(folder("m" + std::to_string(index), "Folder " + std::to_string(index), {}));
    }
    return result;
}

// Six and seven folders sit on either side of the point where the search field appears. With six
// the list itself takes the focus; with seven the field does.
TEST_F(SidebarWidgetsTest, ChooserSearchFieldFocusAndReturnOnNoMatch) {
    {
        // The inner scope destroys this chooser before the second one opens, so the two don't
        // compete for the active window.
        SmartFolderChooser chooser(folders(6), {});
        chooser.popUp(QRect(100, 100, 24, 24));
        QApplication::setActiveWindow(&chooser);
        EXPECT_EQ(chooser.searchField(), nullptr);
        EXPECT_TRUE(testing::waitUntil([&] { return chooser.list()->hasFocus(); }));
        // Six folders make seven rows, because the choice of a new folder is listed too. The
        // computed height includes 8 pixels that the list widget itself doesn't cover.
        EXPECT_EQ(chooser.list()->height() + 8, SmartFolderChooserModel::listHeight(7));
    }
    std::optional<SmartFolderChooser::Choice> chosen;
    auto* chooser = new SmartFolderChooser(
        folders(7), [&](const SmartFolderChooser::Choice& choice) { chosen = choice; });
    // The chooser has no parent and may delete itself once it closes. The guarded pointer turns
    // null in that case, so the last wait can accept either a deleted or a hidden chooser without
    // touching freed memory.
    QPointer<SmartFolderChooser> alive(chooser);
    chooser->popUp(QRect(100, 100, 24, 24));
    QApplication::setActiveWindow(chooser);
    ASSERT_NE(chooser->searchField(), nullptr);
    EXPECT_TRUE(testing::waitUntil([&] { return chooser->searchField()->hasFocus(); },
                                   std::chrono::milliseconds(2000)));
    QTest::keyClicks(chooser->searchField(), "nothing like it");
    // No folder matches the typed text, so the choice of a new folder is the one left, and the
    // highlight rests on it at position 0. That is why Return yields NewFolder and not an empty
    // result.
    EXPECT_EQ(chooser->model().highlighted(), 0);
    QTest::keyClick(chooser->searchField(), Qt::Key_Return);
    // Checked without a wait: the callback has to run during the key press itself. Only the
    // closing of the window may take longer.
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(std::holds_alternative<SmartFolderChooserModel::NewFolder>(*chosen));
    EXPECT_TRUE(testing::waitUntil([&] { return alive.isNull() || !alive->isVisible(); },
                                   std::chrono::milliseconds(2000)))
        << "a choice closes the chooser";
}

TEST_F(SidebarWidgetsTest, TheSmartFolderAndAccountPanesReadInBothAppearances) {
    demo();
    // A folder deep enough that the editor's Location shows its place beneath its name.
    MappingRecord invoices = folder("sf-invoices", "Invoices", {"Label_Invoices"}, 1);
    invoices.outputPath = QDir::home().filePath("Documents/Mail/Invoices").toStdString();
    // Setting the mappings replaces the whole list from demo, so the Legal folder has to be given
    // again beside the changed Invoices one.
    state.smartFolders().setMappings(
        {invoices, folder("sf-legal", "Legal papers", {"Label_Legal", "INBOX"}, 2)});
    for (const testing::Appearance appearance : {testing::Appearance::light, testing::Appearance::dark}) {
        SCOPED_TRACE(testing::toString(appearance).toStdString());
        // Comes before the RootView so that the widgets are built in this palette. Locals are
        // destroyed in reverse order, so the window is also gone before the scope ends.
        testing::AppearanceScope scope(appearance);
        RootView root(state, navigation, {});
        root.resize(1120, 720);
        root.show();
        const std::vector<std::pair<SidebarSelection, QString>> panes{
            {SidebarSelection::smartFolder("sf-invoices"), "smart-folder"},
            {SidebarSelection::account(demoAccount), "account"}};
        for (const auto& [selection, name] : panes) {
            root.selection().select(selection);
            ASSERT_TRUE(testing::waitUntil([&] { return root.selection().selection() == selection; }));
            // One pass isn't enough, since handling a posted event, such as a layout request, can
            // post another. Several rounds let the pane settle before its colours are measured.
            for (int round = 0; round < 5; ++round) {
                QApplication::processEvents();
            }
            // Texts are held to the stricter limit, 4.5, and icons to 3.0. Each finding is added
            // as a failure that doesn't stop the test, so one run lists all of them for both
            // panes.
            for (const auto& failure : testing::lowContrastTexts(&root, 4.5)) {
                ADD_FAILURE() << name.toStdString() << ": " << failure;
            }
            for (const auto& failure : testing::lowContrastIcons(&root, 3.0)) {
                ADD_FAILURE() << name.toStdString() << ": " << failure;
            }
            saveScreenshot(&root, "appearance-" + name + "-" + testing::toString(appearance));
        }
    }
}

// Panes built in a light palette, then the desktop turns dark while they show: what they drew
// before (secondary texts, symbols) follows the new palette.
TEST_F(SidebarWidgetsTest, ShownPanesFollowThePaletteTurningDark) {
    demo();
    // Stays alive while the dark scope is opened further down, so the two nest. At the end the
    // dark one goes first, then the window, then this one.
    testing::AppearanceScope light(testing::Appearance::light);
    RootView root(state, navigation, {});
    root.resize(1120, 720);
    root.show();
    // The selection is optional because the pane shown with nothing selected has drawn texts and
    // symbols too. The name serves the failure messages and the picture's file name.
    const std::vector<std::pair<std::optional<SidebarSelection>, QString>> panes{
        {SidebarSelection::smartFolder("sf-invoices"), "smart-folder"},
        {SidebarSelection::account(demoAccount), "account"},
        {std::nullopt, "no-selection"}};
    // Each pane is shown once in the light palette first.
    for (const auto& [selection, name] : panes) {
        root.selection().select(selection);
        ASSERT_TRUE(testing::waitUntil([&] { return root.selection().selection() == selection; }));
        for (int round = 0; round < 5; ++round) {
            QApplication::processEvents();
        }
    }
    // Opened with the window already on screen. Its place after the RootView is the point of the
    // test: the palette change has to reach widgets that exist, not just ones built later.
    testing::AppearanceScope dark(testing::Appearance::dark);
    for (const auto& [selection, name] : panes) {
        root.selection().select(selection);
        ASSERT_TRUE(testing::waitUntil([&] { return root.selection().selection() == selection; }));
        for (int round = 0; round < 5; ++round) {
            QApplication::processEvents();
        }
        for (const auto& failure : testing::lowContrastTexts(&root, 4.5)) {
            ADD_FAILURE() << name.toStdString() << ": " << failure;
        }
        for (const auto& failure : testing::lowContrastIcons(&root, 3.0)) {
            ADD_FAILURE() << name.toStdString() << ": " << failure;
        }
        for (const auto& failure : testing::lowContrastSymbols(&root, 3.0)) {
            ADD_FAILURE() << name.toStdString() << ": " << failure;
        }
        // Lists and grids paint from their palette: none keeps the light one's base.
        const QColor base = testing::palette(testing::Appearance::dark).color(QPalette::Base);
        // Walks the whole tree, including children the toolkit makes inside lists and grids. One
        // that was given its own palette in the light phase would keep the old base and be caught
        // here.
        for (QWidget* widget : root.findChildren<QWidget*>()) {
            // Parts hidden at the moment are passed over; each pane is examined on its own turn of
            // the loop. Class and object name go into the message, because a bare colour mismatch
            // wouldn't tell which widget is meant.
            if (widget->isVisibleTo(&root)) {
                EXPECT_EQ(widget->palette().color(QPalette::Base), base)
                    << name.toStdString() << ": " << widget->metaObject()->className() << "#"
                    << widget->objectName().toStdString();
            }
        }
        saveScreenshot(&root, "appearance-turned-dark-" + name);
    }
}

TEST_F(SidebarWidgetsTest, EveryTabStopOfTheMainScreensShowsTheFocusInASensibleOrder) {
    demo();
    RootView root(state, navigation, {});
    ASSERT_TRUE(showActive(root));
    struct Screen {
        const char* name;
        std::optional<SidebarSelection> selection;
        // The parts Tab goes through, each in one run.
        std::function<std::vector<QWidget*>()> regions;
        // A control of the pane Tab must reach; none for a pane without one.
        const char* reached;
    };
    // The regions are functions, not lists, because the mail column and the current detail depend
    // on the selection. They are called only after the pane has been selected and has settled;
    // evaluated here, they would describe the start-up pane.
    const std::vector<Screen> screens{
        {"smart-folder", SidebarSelection::smartFolder("sf-invoices"),
         [&] {
             return std::vector<QWidget*>{root.sidebar(), root.findChild<QWidget*>("editorColumn"),
                                          root.mailColumn()};
         },
         "editorEditButton"},
        {"account", SidebarSelection::account(demoAccount),
         [&] { return std::vector<QWidget*>{root.sidebar(), root.currentDetail()}; }, "labelGrid"},
        {"no-selection", std::nullopt,
         [&] { return std::vector<QWidget*>{root.sidebar(), root.currentDetail()}; }, nullptr},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        root.selection().select(screen.selection);
        // For a Smart Folder the selection alone isn't enough: until the mail column is visible
        // its controls are no tab stops, and the cycle would come out too short. The other two
        // screens pass as soon as the selection matches.
        ASSERT_TRUE(testing::waitUntil([&] {
            return root.selection().selection() == screen.selection &&
                   (!screen.selection || !screen.selection->is(SidebarSelection::Kind::smartFolder) ||
                    (root.mailColumn() && root.mailColumn()->isVisible()));
        }));
        for (int round = 0; round < 5; ++round) {
            QApplication::processEvents();
        }
        // Each cycle starts at the sidebar's list, so the order of stops is comparable between
        // screens and doesn't depend on where the previous round left the focus.
        root.sidebar()->list()->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const testing::TabCycle cycle = testing::tabCycle();
        const std::string order = cycle.names.join(", ").toStdString();
        for (const std::string& failure : cycle.failures) {
            ADD_FAILURE() << failure;
        }
        // Reports a region that Tab leaves and comes back to. Going sidebar, editor, mail is one
        // run each; sidebar, editor, sidebar would not be.
        for (const std::string& failure : testing::scatteredStops(cycle, screen.regions())) {
            ADD_FAILURE() << failure;
        }
        // The upper bound keeps single rows or cells from turning into stops of their own, which
        // would make the cycle grow with the data.
        EXPECT_LE(cycle.stops.size(), 12u) << order;
        // The sidebar's list and Settings, and a control of the pane where it has one.
        EXPECT_GE(cycle.stops.size(), screen.reached ? 3u : 2u) << order;
        // The check also keeps a null name out of the comparison below, since the screen without a
        // selection names no control.
        if (screen.reached) {
            EXPECT_TRUE(std::any_of(cycle.stops.begin(), cycle.stops.end(),
                                    [&](QWidget* stop) { return stop->objectName() == screen.reached; }))
                << screen.reached << " is not reached: " << order;
        }
        saveScreenshot(&root, QStringLiteral("tab-order-%1").arg(screen.name));
    }
}

// The sidebar's selected row looks otherwise with the focus in the list, as clearly as a control's
// ring, in both appearances.
TEST_F(SidebarWidgetsTest, TheSidebarShowsTheFocusOnItsSelectedRow) {
    demo();
    for (const testing::Appearance appearance : {testing::Appearance::light, testing::Appearance::dark}) {
        SCOPED_TRACE(testing::toString(appearance).toStdString());
        testing::AppearanceScope scope(appearance);
        RootView root(state, navigation, {});
        ASSERT_TRUE(showActive(root));
        root.selection().select(SidebarSelection::smartFolder("sf-invoices"));
        // The selection may be applied before its pane exists. A mail column that isn't null shows
        // that the Smart Folder pane has been built.
        ASSERT_TRUE(testing::waitUntil([&] { return root.mailColumn() != nullptr; }));
        QTreeView* list = root.sidebar()->list();
        // Counts the pixels that differ strongly because of the focus. Asking for more than 60
        // means that a faint tint or a few changed dots on the row don't pass.
        EXPECT_GT(testing::strongFocusPixels(list), 60);
        list->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        saveScreenshot(root.sidebar(), "sidebar-focused-" + testing::toString(appearance));
    }
}

// Edit starts editing with the focus on the editor's first field, from where Tab goes through the
// editor's fields before it leaves the column.
TEST_F(SidebarWidgetsTest, EditPutsTheFocusOnTheEditorsFirstField) {
    demo();
    RootView root(state, navigation, {});
    ASSERT_TRUE(showActive(root));
    root.selection().select(SidebarSelection::smartFolder("sf-invoices"));
    // Looked up once, before the wait, so the button must already exist when select returns. The
    // wait is only for it to become visible.
    auto* edit = root.findChild<QPushButton*>("editorEditButton");
    ASSERT_TRUE(testing::waitUntil([&] { return edit && edit->isVisible(); }));
    edit->setFocus(Qt::TabFocusReason);
    // Editing is started with Space on the focused button, not with a click, because the test is
    // about where a keyboard user ends up.
    QTest::keyClick(edit, Qt::Key_Space);
    // The Edit button disappears once editing has begun, which makes it the sign to wait for. The
    // focus is read only after the remaining events have run.
    ASSERT_TRUE(testing::waitUntil([&] { return !edit->isVisible(); }));
    QApplication::processEvents();
    QWidget* editor = root.findChild<QWidget*>("editorColumn");
    QWidget* sections = root.findChild<QWidget*>("editorSections");
    ASSERT_NE(sections, nullptr);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(sections->isAncestorOf(focused))
        << focused->metaObject()->className() << " " << focused->objectName().toStdString();
    // Tab goes through the sections in reading order (the rule, Location, Output,
    // Post-processing), from the first, where the focus is.
    const QList<QWidget*> parts = sections->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Gives the position of the section that is or contains the stop, and -1 for a stop outside
    // the sections. Both returns must have the same type for the lambda to compile, hence the cast
    // on the -1.
    const auto partOf = [&](QWidget* stop) {
        for (qsizetype part = 0; part < parts.size(); ++part) {
            if (parts[part] == stop || parts[part]->isAncestorOf(stop)) {
                return part;
            }
        }
        return qsizetype(-1);
    };
    // The cycle begins at the focused field and runs until it comes round, so its last stop is the
    // one just before that field.
    const testing::TabCycle cycle = testing::tabCycle();
    ASSERT_FALSE(cycle.stops.empty());
    EXPECT_EQ(partOf(focused), 0) << "the rule comes first";
    EXPECT_LT(partOf(cycle.stops.back()), 0) << "what comes before the focus is outside the sections";
    // Holds the furthest section so far, which must never go down. Stops in sections 0, 0, 1, 3
    // pass, while 0, 2, 1 fails at the last one. Stops outside the sections are skipped and don't
    // reset it.
    qsizetype reached = 0;
    for (QWidget* stop : cycle.stops) {
        if (const qsizetype part = partOf(stop); part >= 0) {
            EXPECT_GE(part, reached) << cycle.names.join(", ").toStdString();
            reached = part;
        }
    }
    for (const std::string& failure :
         testing::scatteredStops(cycle, {root.sidebar(), editor, root.mailColumn()})) {
        ADD_FAILURE() << failure << ": " << cycle.names.join(", ").toStdString();
    }
}

// The account pane's labels are reached with Tab; Return does what a click on the row does.
TEST_F(SidebarWidgetsTest, TheLabelGridAnswersTheKeyboard) {
    demo();
    RootView root(state, navigation, {});
    ASSERT_TRUE(showActive(root));
    root.selection().select(SidebarSelection::account(demoAccount));
    ASSERT_TRUE(testing::waitUntil([&] { return root.currentDetail() == root.accountDetail(); }));
    QTableView* grid = root.accountDetail()->grid();
    root.sidebar()->list()->setFocus(Qt::TabFocusReason);
    // The condition does the work itself: each poll presses Tab once on whatever has the focus and
    // then looks whether the grid got it. The number of stops before the grid therefore doesn't
    // matter.
    ASSERT_TRUE(testing::waitUntil([&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return grid->hasFocus();
    }));
    const LabelGridRow* first = root.accountDetail()->gridModel()->rowAt(grid->currentIndex().row());
    ASSERT_NE(first, nullptr);
    // Needed before the key press, because the expected selection is read from the first folder of
    // this row, and an empty list has no front.
    ASSERT_FALSE(first->folders.empty()) << "the first label, Invoices, is mirrored";
    saveScreenshot(&root, "account-label-grid-focus");
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_TRUE(testing::waitUntil([&] {
        return root.selection().selection() == SidebarSelection::smartFolder(first->folders.front().id);
    }));

    // Return has moved on to the Smart Folder pane, so the account is selected again before the
    // second half.
    root.selection().select(SidebarSelection::account(demoAccount));
    ASSERT_TRUE(testing::waitUntil([&] { return root.currentDetail() == root.accountDetail(); }));
    grid->setFocus(Qt::TabFocusReason);
    int unmirrored = -1;
    // Finds the first label that no folder uses, passing over positions for which the model has no
    // label row. In the demo account the first three labels are mirrored and a gap follows, so
    // this should end at row 4, Travel.
    for (int row = 0; row < root.accountDetail()->gridModel()->rowCount(); ++row) {
        const LabelGridRow* shown = root.accountDetail()->gridModel()->rowAt(row);
        if (shown && shown->folders.empty()) {
            unmirrored = row;
            break;
        }
    }
    ASSERT_GE(unmirrored, 0);
    grid->setCurrentIndex(root.accountDetail()->gridModel()->index(unmirrored, 0));
    QTest::keyClick(grid, Qt::Key_Space);
    // The chooser is a window of its own and not a child of the root, so it is looked for among
    // the application's top-level widgets.
    EXPECT_TRUE(testing::waitUntil([] {
        const auto windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(), [](QWidget* window) {
            return qobject_cast<SmartFolderChooser*>(window) && window->isVisible();
        });
    })) << "Space on an unmirrored label opens the chooser";
}

// Whether `widget` shows whole inside `root`.
bool showsInside(QWidget* widget, QWidget* root) {
    // A null widget counts as not shown, so a failed lookup by name ends in a failed expectation
    // instead of a crash. Visibility is asked relative to the root, which leaves the root's own
    // state out of it.
    if (!widget || !widget->isVisibleTo(root)) {
        return false;
    }
    // Both rectangles are compared in the root's coordinates, and a widget that sticks out by one
    // pixel fails. In a root 780 wide, one that starts at 700 and is 100 wide ends beyond the
    // edge.
    const QRect shown(widget->mapTo(root, QPoint(0, 0)), widget->size());
    return root->rect().contains(shown);
}

TEST_F(SidebarWidgetsTest, ThePanesFitSmallScreensAt200Percent) {
    struct Screen {
        const char* name;
        // The logical screen less the title bar, a desktop panel, the menu bar and the toolbar.
        QSize room;
        // Whether the mail column has room beside the editor; below that width it gives way.
        bool mailColumnShown;
    };
    // The subtractions leave 940 by 412 and 780 by 372 logical pixels. The two widths lie on
    // either side of the point where the mail column gives way to the editor.
    const std::vector<Screen> screens{{"960x540", QSize(960 - 20, 540 - 36 - 32 - 60), true},
                                      {"800x500", QSize(800 - 20, 500 - 36 - 32 - 60), false}};
    demo();
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        RootView root(state, navigation, {});
        root.resize(screen.room);
        root.show();
        const std::vector<SidebarSelection> selections{SidebarSelection::smartFolder("sf-invoices"),
                                                       SidebarSelection::account(demoAccount)};
        for (const SidebarSelection& selection : selections) {
            root.selection().select(selection);
            ASSERT_TRUE(testing::waitUntil([&] { return root.selection().selection() == selection; }));
            for (int round = 0; round < 5; ++round) {
                QApplication::processEvents();
            }
            if (selection.is(SidebarSelection::Kind::smartFolder)) {
                ASSERT_NE(root.mailColumn(), nullptr);
                EXPECT_EQ(root.mailColumn()->isVisible(), screen.mailColumnShown);
            }
            // Takes the larger of the layout's hint and the minimum set by hand, separately for
            // width and height. If either exceeded the room, the window couldn't be made small
            // enough for that screen.
            const QSize minimum = root.minimumSizeHint().expandedTo(root.minimumSize());
            EXPECT_LE(minimum.width(), screen.room.width()) << selection.value;
            EXPECT_LE(minimum.height(), screen.room.height()) << selection.value;
            EXPECT_TRUE(showsInside(root.findChild<QWidget*>("sidebarSettingsButton"), &root))
                << selection.value;
            saveScreenshot(&root, QStringLiteral("size-panes-%1-at-200-%2")
                                      .arg(screen.name, selection.kind == SidebarSelection::Kind::account
                                                            ? "account"
                                                            : "smart-folder"));
        }
        // The loop above ends on the account pane, so the Smart Folder is selected again for the
        // checks of its columns.
        root.selection().select(SidebarSelection::smartFolder("sf-invoices"));
        ASSERT_TRUE(testing::waitUntil([&] { return root.mailColumn() != nullptr; }));
        QApplication::processEvents();
        EXPECT_EQ(root.mailColumn()->isVisible(), screen.mailColumnShown);
        QWidget* columnSwitch = root.findChild<QWidget*>("columnSwitch");
        QWidget* editor = root.findChild<QWidget*>("editorColumn");
        ASSERT_NE(columnSwitch, nullptr);
        ASSERT_NE(editor, nullptr);
        // The switch and the mail column beside the editor exclude each other: there is something
        // to switch only while the two columns share one place.
        EXPECT_EQ(columnSwitch->isVisible(), !screen.mailColumnShown);
        if (screen.mailColumnShown) {
            EXPECT_TRUE(showsInside(root.mailColumn(), &root));
        } else {
            // Without room for both, a switch shows the mail in the editor's place, and back.
            QTest::mouseClick(root.findChild<QToolButton*>("showMailButton"), Qt::LeftButton);
            QApplication::processEvents();
            EXPECT_TRUE(showsInside(root.mailColumn(), &root));
            EXPECT_FALSE(editor->isVisible());
            saveScreenshot(&root, QStringLiteral("size-panes-%1-at-200-mail").arg(screen.name));
            QTest::mouseClick(root.findChild<QToolButton*>("showEditorButton"), Qt::LeftButton);
            QApplication::processEvents();
            EXPECT_FALSE(root.mailColumn()->isVisible());
            EXPECT_TRUE(showsInside(editor, &root));
        }
        // Looked at with the editor back in view. On the narrow screen the mail had taken its
        // place, and the button could not be clicked there.
        auto* edit = root.findChild<QPushButton*>("editorEditButton");
        EXPECT_TRUE(showsInside(edit, &root));
        QTest::mouseClick(edit, Qt::LeftButton);
        QApplication::processEvents();
        for (const char* control : {"editorCancelButton", "editorSaveButton"}) {
            EXPECT_TRUE(showsInside(root.findChild<QWidget*>(control), &root)) << control;
        }
        saveScreenshot(&root, QStringLiteral("size-panes-%1-at-200-editing").arg(screen.name));
        // With room again the mail column comes back beside the editor.
        root.resize(1120, 720);
        QApplication::processEvents();
        // The window grows while editing is still under way, so this also shows that an open edit
        // doesn't hold the column back.
        EXPECT_TRUE(root.mailColumn()->isVisible());
        EXPECT_TRUE(showsInside(root.mailColumn(), &root));
        EXPECT_TRUE(editor->isVisible());
        EXPECT_FALSE(columnSwitch->isVisible());
    }
}

// A sync's state changes rebuild the sidebar; one that lands while a row is renamed waits for
// the editor to close instead of closing it under the user's hands.
TEST_F(SidebarWidgetsTest, ARefreshWhileRenamingWaitsForTheEditor) {
    demo();
    RootView root(state, navigation, {});
    root.resize(1120, 720);
    root.show();
    // Waits for the start-up selection first, so that it can't arrive later and disturb the rename
    // that is about to open.
    ASSERT_TRUE(testing::waitUntil([&] { return root.selection().selection().has_value(); }));
    SidebarView* sidebar = root.sidebar();
    QTreeView* list = sidebar->list();
    const QModelIndex legal = sidebar->model()->indexOf(SidebarSelection::smartFolder("sf-legal"));
    ASSERT_TRUE(legal.isValid());
    list->setFocus();
    list->edit(legal);
    // Guarded, because the point of the test is whether the editor survives. If the refresh
    // destroyed it, the pointer would turn null and the check below would fail cleanly.
    const QPointer<QLineEdit> field = qobject_cast<QLineEdit*>(list->indexWidget(legal));
    ASSERT_NE(field, nullptr);

    // The getter's list is copied, extended and set again as a whole, much as a sync would bring
    // in a third folder.
    std::vector<MappingRecord> mappings = state.smartFolders().mappings();
    mappings.push_back(folder("sf-travel", "Travel", {"Label_Travel"}, 3));
    state.smartFolders().setMappings(mappings);
    // Drained twice, since events handled in the first pass may queue more. A refresh that wasn't
    // held back would have reached the list by then, which gives the two checks below their
    // meaning.
    ASSERT_TRUE(testing::drainQueuedEvents());
    ASSERT_TRUE(testing::drainQueuedEvents());
    EXPECT_TRUE(field && field->isVisible()) << "the refresh closed the rename";
    // An editor that is still open could also mean that the model was rebuilt around it. The
    // missing new row shows that the refresh has really not been applied yet.
    EXPECT_FALSE(sidebar->model()->indexOf(SidebarSelection::smartFolder("sf-travel")).isValid());

    // Closing the editor is what releases the waiting refresh: no further state change is made,
    // and still the Travel row has to appear.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(testing::waitUntil(
        [&] { return sidebar->model()->indexOf(SidebarSelection::smartFolder("sf-travel")).isValid(); }));
}

TEST_F(SidebarWidgetsTest, MainWindowWithTheDemoAccountAndTwoSmartFoldersInTurn) {
    demo();
    RootView root(state, navigation, {});
    root.resize(1120, 720);
    root.show();
    ASSERT_TRUE(testing::waitUntil([&] { return root.selection().selection().has_value(); }));
    EXPECT_EQ(root.selection().selection(), SidebarSelection::smartFolder("sf-invoices"));
    QApplication::processEvents();
    saveScreenshot(&root, "sidebar-main-window-invoices");

    SidebarView* sidebar = root.sidebar();
    // Here the change comes from the list and not from the selection object. Both expectations
    // follow without a wait, so the selection and the remembered id must be updated within this
    // call.
    sidebar->list()->setCurrentIndex(sidebar->model()->indexOf(SidebarSelection::smartFolder("sf-legal")));
    EXPECT_EQ(root.selection().selection(), SidebarSelection::smartFolder("sf-legal"));
    EXPECT_EQ(state.settings().lastSelectedMappingId(), "sf-legal");
    QApplication::processEvents();
    saveScreenshot(&root, "sidebar-main-window-legal");

    // A request for a Smart Folder that does not exist selects it and remembers it.
    navigation.setRequestedMappingId(std::string("gone"));
    // The request is cleared once it has been taken up, so an empty request is the sign that the
    // selection can be checked.
    ASSERT_TRUE(testing::waitUntil([&] { return !navigation.requestedMappingId(); }));
    EXPECT_EQ(root.selection().selection(), SidebarSelection::smartFolder("gone"));
}

TEST_F(SidebarWidgetsTest, ASyncingSmartFolderShowsAsBusyAndItsRowTellsItsWholeName) {
    demo();
    const std::string longName = "Receipts and invoices from every supplier we have had since 2019";
    state.smartFolders().setMappings({folder("sf-invoices", longName, {"Label_Invoices"}, 1),
                                      folder("sf-legal", "Legal papers", {"Label_Legal", "INBOX"}, 2)});
    RootView root(state, navigation, {});
    root.resize(1120, 720);
    root.show();
    // Selected once the start-up selection is made, which may be another remembered one.
    ASSERT_TRUE(testing::waitUntil([&] { return root.selection().selection().has_value(); }));
    root.selection().select(SidebarSelection::smartFolder("sf-invoices"));
    // Looks the row up anew on each call. State changes rebuild the model, and an index kept from
    // before a rebuild must not be used.
    const auto rowOf = [&](const char* id) {
        return root.sidebar()->model()->indexOf(SidebarSelection::smartFolder(id));
    };
    // The tooltip must carry the complete name however little of it the row has room for. The
    // expected text goes through the same plain-text helper as other tooltips.
    EXPECT_EQ(rowOf("sf-invoices").data(Qt::ToolTipRole).toString(),
              plainToolTip(QString::fromStdString(longName)));
    EXPECT_EQ(rowOf("sf-legal").data(Qt::ToolTipRole).toString(), plainToolTip("Legal papers"));

    // A first sync: the mail is fetched, then the files written, for minutes.
    state.syncStatus().setIsSyncPaused(false);
    // Just one id is listed, so only that row may turn busy; the Legal row is the control.
    state.syncStatus().setSyncingMappingIds({"sf-invoices"});
    ASSERT_TRUE(
        testing::waitUntil([&] { return rowOf("sf-invoices").data(SidebarModel::busyRole).toBool(); }));
    EXPECT_FALSE(rowOf("sf-legal").data(SidebarModel::busyRole).toBool());
    ASSERT_TRUE(
        testing::waitUntil([&] { return root.editorColumn()->subtitleLabel()->text() == "Syncing…"; }));
    EXPECT_TRUE(root.editorColumn()->busySpinner()->isVisibleTo(root.editorColumn()));
    // The two phases are swapped without running events in between. A row is busy when its id is
    // in either set, so the hand-over from fetching to writing must leave it busy.
    state.syncStatus().setSyncingMappingIds({});
    state.syncStatus().setWritingFilesMappingIds({"sf-invoices"});
    QApplication::processEvents();
    EXPECT_TRUE(rowOf("sf-invoices").data(SidebarModel::busyRole).toBool());
    saveScreenshot(&root, "sidebar-first-sync-in-progress");

    // Now both sets are empty. Row, subtitle and spinner all have to return to rest, not just the
    // row.
    state.syncStatus().setWritingFilesMappingIds({});
    ASSERT_TRUE(
        testing::waitUntil([&] { return !rowOf("sf-invoices").data(SidebarModel::busyRole).toBool(); }));
    EXPECT_TRUE(root.editorColumn()->subtitleLabel()->text().isEmpty());
    EXPECT_FALSE(root.editorColumn()->busySpinner()->isVisibleTo(root.editorColumn()));

    // The account pane cuts the long name in its label's chip.
    root.selection().select(SidebarSelection::account(demoAccount));
    ASSERT_TRUE(testing::waitUntil([&] { return root.currentDetail() == root.accountDetail(); }));
    QApplication::processEvents();
    saveScreenshot(&root, "sidebar-account-detail-long-name");
}

TEST(AccountDetailChips, StayInsideTheirCellAndCutOnlyTheLongestNames) {
    const QFontMetrics metrics(QApplication::font());
    // The cell starts at 300 and not at 0, so rectangles computed without the cell's offset would
    // fall outside it. Its last column is 559.
    const QRect cell(300, 0, 260, 32);
    // Builds one record per name, without labels, since the chips depend on the names alone.
    const auto named = [](std::vector<std::string> names) {
        std::vector<MappingRecord> folders;
        for (auto& name : names) {
            folders.push_back(folder("id-" + name, name, {}));
        }
        return folders;
    };
    const auto whole = AccountDetailView::chipRects(cell, named({"Bills"}), metrics);
    ASSERT_EQ(whole.size(), 1U);
    // An uncut chip needs its text's width plus at least 34 pixels for what surrounds the text.
    EXPECT_GE(whole[0].width(), 34 + metrics.horizontalAdvance("Bills")) << "a short name is never cut";

    // A thousand W can't fit into 260 pixels, so something has to give. The long name stands
    // between two short ones to show that it alone is cut and neither neighbour pays for it.
    const auto rects =
        AccountDetailView::chipRects(cell, named({"Bills", std::string(1000, 'W'), "Travel"}), metrics);
    ASSERT_EQ(rects.size(), 3U);
    for (const QRect& rect : rects) {
        EXPECT_TRUE(cell.contains(rect)) << rect.left() << ".." << rect.right();
    }
    EXPECT_GE(rects[0].width(), 34 + metrics.horizontalAdvance("Bills"));
    EXPECT_GE(rects[2].width(), 34 + metrics.horizontalAdvance("Travel"));
    // QRect::right is the last column inside the rectangle, so a strict comparison means that
    // neighbouring chips share no column and keep their order.
    EXPECT_LT(rects[0].right(), rects[1].left());
    EXPECT_LT(rects[1].right(), rects[2].left());
}

TEST_F(SidebarWidgetsTest, AccountDetailAndTheChooserOpen) {
    demo();
    RootView root(state, navigation, {});
    root.resize(1120, 720);
    root.show();
    root.selection().select(SidebarSelection::account(demoAccount));
    ASSERT_TRUE(testing::waitUntil([&] { return root.currentDetail() == root.accountDetail(); }));
    AccountDetailView* detail = root.accountDetail();
    LabelGridModel* grid = detail->gridModel();
    // Mirrored: Invoices, Legal, Inbox; the gap; unmirrored: Travel, Starred (Spam hidden).
    ASSERT_EQ(grid->rowCount(), 6);
    // Three mirrored labels take rows 0 to 2, which puts the gap at 3 and the first unmirrored
    // label at 4. The row passed to openChooser below relies on this.
    EXPECT_EQ(grid->gapRow(), 3);
    EXPECT_EQ(grid->index(4, 0).data().toString(), "Travel");
    EXPECT_EQ(grid->index(5, 0).data().toString(), "Starred");
    // Counts are keyed by label id. The 1 checks the singular in the tooltip; the large number and
    // the zero are there for the picture.
    grid->setCounts({{"Label_Invoices", 1}, {"Label_Legal", 12345}, {"INBOX", 0}});
    EXPECT_EQ(grid->index(0, LabelGridModel::countColumn).data(Qt::ToolTipRole).toString(), "1 conversation");
    QApplication::processEvents();
    saveScreenshot(&root, "sidebar-account-detail");
    // Every label row is at least 32 px high; only the gap is lower.
    auto* table = detail->findChild<QTableView*>("labelGrid");
    ASSERT_NE(table, nullptr);
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (row != grid->gapRow()) {
            EXPECT_GE(table->rowHeight(row), 32) << "row " << row;
        }
    }

    SmartFolderChooser* chooser = detail->openChooser(4);
    ASSERT_NE(chooser, nullptr);
    QApplication::processEvents();
    saveScreenshot(chooser, "sidebar-mirror-chooser-open");
    // Two folders and the choice of a new one.
    EXPECT_EQ(chooser->model().choices().size(), 3u);
    chooser->close();

    // Switching straight to another account starts its pane afresh: label ids repeat.
    detail->setAccount(AccountRecord{.id = "other",
                                     .email = "other@example.org",
                                     .oauthTokenRef = {},
                                     .lastHistoryId = {},
                                     .createdAt = 0,
                                     .updatedAt = 0,
                                     .signedOutAt = {}});
    // The new account has no labels in the state, so the hint takes the grid's place. Both checks
    // follow without a wait: rows of the former account must be gone as soon as setAccount
    // returns.
    EXPECT_TRUE(detail->noLabels()->isVisibleTo(detail));
    EXPECT_EQ(grid->rowCount(), 0);
}

TEST_F(SidebarWidgetsTest, FirstRunSetup) {
    // Leaves demo out on purpose: storage is ready, but there is neither a client id nor an
    // account, which is the state that first-run setup starts from.
    state.storage().setStoragePhase(StoragePhase::ready());
    RootView root(state, navigation, {});
    root.resize(1120, 720);
    root.show();
    ASSERT_TRUE(testing::waitUntil([&] { return root.currentDetail() == root.firstRun(); }));
    EXPECT_FALSE(root.sidebar()->isVisible()) << "no account: the sidebar is hidden";
    EXPECT_EQ(root.firstRun()->card(0)->state(), SetupStepState::current);
    QApplication::processEvents();
    saveScreenshot(&root, "sidebar-first-run-no-client");

    // With a client id the second step becomes the current one. The failed sign-in posted next
    // gives the card something to report and must not throw the setup back a step.
    state.signIn().setOauthClientId(std::string("1234-desktop.apps.googleusercontent.com"));
    state.notifications().postReport("Couldn’t connect Gmail",
                                     std::string("The sign-in was cancelled in the browser."),
                                     NotificationSubject::app(), std::nullopt, std::string("connect"));
    ASSERT_TRUE(testing::waitUntil([&] {
        return root.firstRun()->card(1) && root.firstRun()->card(1)->state() == SetupStepState::current;
    }));
    QApplication::processEvents();
    saveScreenshot(&root, "sidebar-first-run-connect");

    // The client id in the card's tooltip shows as typed, never as markup.
    state.signIn().setOauthClientId(std::string("<b>1234</b>-desktop.apps.googleusercontent.com"));
    EXPECT_TRUE(testing::waitUntil([&] {
        const auto widgets = root.firstRun()->findChildren<QWidget*>();
        return std::any_of(widgets.begin(), widgets.end(), [](QWidget* widget) {
            return widget->toolTip().contains("Desktop client &lt;b&gt;1234&lt;/b&gt;");
        });
    }));
    // The wait above proves that one tooltip is escaped. This loop proves that no other tooltip in
    // the view carries the raw tag.
    for (QWidget* widget : root.firstRun()->findChildren<QWidget*>()) {
        EXPECT_FALSE(widget->toolTip().contains("<b>1234</b>")) << widget->toolTip().toStdString();
    }

    // Adds the account but no folders, so setup moves on to the third card, and the sidebar
    // appears because there is now an account to list.
    demo(false);
    ASSERT_TRUE(testing::waitUntil([&] {
        return root.firstRun()->card(2) && root.firstRun()->card(2)->state() == SetupStepState::current;
    }));
    EXPECT_TRUE(root.sidebar()->isVisible());
    QApplication::processEvents();
    saveScreenshot(&root, "sidebar-first-run-create");
}

// A long error under the client editor grows its card: the fields keep their height and the
// message shows whole.
TEST_F(SidebarWidgetsTest, FirstRunClientErrorGrowsItsCard) {
    state.storage().setStoragePhase(StoragePhase::ready());
    RootView root(state, navigation, {});
    root.resize(1120, 720);
    root.show();
    ASSERT_TRUE(testing::waitUntil([&] { return root.currentDetail() == root.firstRun(); }));
    OAuthClientEditor* editor = nullptr;
    // The assignment inside the condition keeps the found editor for later use, and a null pointer
    // counts as not there yet.
    ASSERT_TRUE(
        testing::waitUntil([&] { return (editor = root.firstRun()->findChild<OAuthClientEditor*>()); }));
    // Works off what the start-up has queued, so that the sizes measured later result from the
    // message and not from a layout still under way.
    ASSERT_TRUE(testing::drainQueuedEvents());
    // A client file with "web" as its top key is refused with a long explanation, which is the
    // text this test needs.
    editor->model().importClientFileData(R"({"web":{"client_id":"w","client_secret":"s"}})");
    QLabel* status = editor->statusLabel();
    ASSERT_TRUE(status->text().startsWith("This is a \"Web application\" OAuth client."));
    // The layouts settle one posted request after another.
    const auto settled = [&] {
        // A card that doesn't grow would squeeze the fields, which shows as a height below their
        // own minimum hint.
        for (QLineEdit* field : {editor->clientIdField(), editor->clientSecretField()}) {
            if (field->height() < field->minimumSizeHint().height()) {
                return false;
            }
        }
        // The message wraps, so the height it needs depends on the width it was given. Asking for
        // the height at the present width tells whether every line has room.
        return status->height() >= status->heightForWidth(status->width());
    };
    EXPECT_TRUE(testing::waitUntil(settled))
        << "the fields keep their height and every line of the message shows";
    // Guards the test itself. A text wider than two label widths can't fit on two lines, so a
    // short message that needs no growth would be noticed here.
    EXPECT_GT(status->fontMetrics().horizontalAdvance(status->text()), 2 * status->width())
        << "the message takes three lines or more";
    // The label lies deeper inside the card, so its rectangle is mapped to the card's coordinates
    // before the two are compared.
    const QRect inCard(status->mapTo(root.firstRun()->card(0), QPoint(0, 0)), status->size());
    EXPECT_TRUE(root.firstRun()->card(0)->rect().contains(inCard));
    saveScreenshot(&root, "sidebar-first-run-client-error");
}

TEST_F(SidebarWidgetsTest, BadInputStillDrawsAsPlainText) {
    // Puts length, control characters, a terminal colour sequence, markup, a line break and a tab
    // into one name, which serves below as both a label's and a folder's name.
    const std::string longName = std::string(2000, 'x') + "\x01\x1b[31m<b>bold</b>\n\ttab";
    state.accounts().setAccounts({AccountRecord{.id = "no-at",
                                                .email = "no-at-sign-here",
                                                .oauthTokenRef = {},
                                                .lastHistoryId = {},
                                                .createdAt = 0,
                                                .updatedAt = 0,
                                                .signedOutAt = {}},
                                  AccountRecord{.id = "empty",
                                                .email = "empty@example.org",
                                                .oauthTokenRef = {},
                                                .lastHistoryId = {},
                                                .createdAt = 0,
                                                .updatedAt = 0,
                                                .signedOutAt = {}}});
    // Only the first account gets labels, one with a colour that can't be parsed and one with
    // none. The second account is left out of the map and has to show the empty hint.
    state.accounts().setLabelsByAccount(
        {{"no-at",
          {{"no-at", "Label_Long", longName, "user", "#zzzzzz"},
           {"no-at", "Label_Ctrl", "<i>tab\tline\nbreak</i>", "user", std::nullopt}}}});
    MappingRecord missing = folder("sf-missing", longName, {});
    missing.outputPath = "/nonexistent/folder/that/is/gone" + std::string(200, 'e');
    state.smartFolders().setMappings({missing});
    state.storage().setStoragePhase(StoragePhase::ready());

    RootView root(state, navigation, {});
    root.resize(1120, 720);
    root.show();
    QApplication::processEvents();
    saveScreenshot(&root, "sidebar-bad-input-sidebar");
    // The model must hand over the name at its full length, control characters included.
    // Shortening it is left to the drawing.
    EXPECT_EQ(root.sidebar()
                  ->model()
                  ->indexOf(SidebarSelection::smartFolder("sf-missing"))
                  .data()
                  .toString()
                  .size(),
              static_cast<qsizetype>(QString::fromStdString(longName).size()));

    root.selection().select(SidebarSelection::account("no-at"));
    ASSERT_TRUE(testing::waitUntil([&] { return root.currentDetail() == root.accountDetail(); }));
    // The folder has no labels in its rule, so both labels are unmirrored, and two rows means that
    // no gap row is added when one of the groups is empty.
    EXPECT_EQ(root.accountDetail()->gridModel()->rowCount(), 2);
    QApplication::processEvents();
    saveScreenshot(&root, "sidebar-bad-input-account");

    root.selection().select(SidebarSelection::account("empty"));
    // Going from account to account keeps the same detail widget, so waiting for the current
    // detail would succeed at once. The account id tells when the switch has happened.
    ASSERT_TRUE(testing::waitUntil([&] { return root.accountDetail()->accountId() == "empty"; }));
    EXPECT_TRUE(root.accountDetail()->noLabels()->isVisibleTo(root.accountDetail()));
    // The caller owns the returned menu; it is deleted at the end of the test.
    QMenu* menu = root.sidebar()->contextMenuFor(
        root.sidebar()->model()->indexOf(SidebarSelection::smartFolder("sf-missing")));
    ASSERT_NE(menu, nullptr);
    // The exact count is asserted because the next check picks an action by position.
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_TRUE(menu->actions()[1]->isEnabled())
        << "Show in Files stays available; the action reports the missing folder";

    // The removal's question cuts the name inside its sentence and keeps to a sensible width.
    const QList<QAction*> actions = menu->actions();
    const auto remove = std::find_if(actions.begin(), actions.end(),
                                     [](QAction* action) { return action->text() == "Remove Smart Folder"; });
    ASSERT_NE(remove, actions.end());
    (*remove)->trigger();
    // The question opens as a child of the root, and trigger has to return while it is still open;
    // a call that blocked until an answer would leave the test stuck. The wait also asks for
    // visibility, so the width is measured on a box that is laid out.
    QMessageBox* box = nullptr;
    ASSERT_TRUE(
        testing::waitUntil([&] { return (box = root.findChild<QMessageBox*>()) && box->isVisible(); }));
    EXPECT_TRUE(box->text().startsWith("Remove “xxx")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(u'…'));
    EXPECT_TRUE(box->text().endsWith("”?"));
    // The limit covers the whole sentence, so of the 2000 letters only a few remain. The checks
    // around it make sure the cut falls inside the quotation marks and the closing part survives.
    EXPECT_LE(box->text().size(), 60);
    EXPECT_TRUE(box->informativeText().contains("gone")) << "the folder's name, cut";
    // The last part of the path is "gone" followed by 200 letters. Its beginning must be readable,
    // and the complete run must not appear.
    EXPECT_FALSE(box->informativeText().contains(QString(200, 'e')));
    EXPECT_LE(box->width(), 720);
    saveScreenshot(box, "sidebar-remove-long-name");
    // Dismisses the question without agreeing to the removal, and closes the box before the menu
    // whose action opened it is deleted.
    box->reject();
    delete menu;
}

} // namespace
} // namespace corvane
