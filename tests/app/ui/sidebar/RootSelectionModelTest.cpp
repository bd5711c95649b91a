/*
 * Drives RootSelectionModel, which decides what the sidebar selects and which layout and detail
 * pane go with it, without building a widget. Tests feed it storage readiness, Smart Folders and
 * accounts through its setters, then read back the selection. The fixture's string holds the
 * remembered Smart Folder: the model reads and writes it through two callbacks, so what one
 * selection stores can steer a later repair. That repair replaces a selection that no longer
 * exists, preferring the remembered id and then the first folder in sidebar order.
 */
#include "app/ui/sidebar/RootSelectionModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in corvane beside
// SidebarSelection; inside the unnamed namespace below it would not be picked up. The kind prints
// as its number, then the value.
void PrintTo(const SidebarSelection& selection, std::ostream* out) {
    *out << static_cast<int>(selection.kind) << ":" << selection.value;
}

namespace {

MappingRecord folder(std::string id, std::string name, std::int64_t createdAt) {
    MappingRecord record;
    record.id = std::move(id);
    record.displayName = std::move(name);
    record.createdAt = createdAt;
    return record;
}

AccountRecord account(std::string id, std::string email) {
    AccountRecord record;
    record.id = std::move(id);
    record.email = std::move(email);
    return record;
}

struct RootSelectionModelTest : ::testing::Test {
    std::string remembered;
    // The lambdas capture the fixture and not a copy of the string, so a test that assigns
    // remembered changes what the model reads next.
    RootSelectionModel model{
        {.read = [this] { return remembered; }, .write = [this](const std::string& id) { remembered = id; }}};

    void ready(std::vector<MappingRecord> mappings) {
        model.setStorageReady(true);
        model.setMappings(std::move(mappings));
        model.setAccounts({account("acc-1", "anna@example.org")});
    }
    std::vector<std::string> sidebarOrder() const {
        std::vector<std::string> ids;
        for (const TreeNode& node : model.tree()) {
            ids.push_back(node.id);
        }
        return ids;
    }
};

// Beta was created first but sorts last. The two spellings of alpha tie, so creation 2 goes before
// 3. The automatic choice is also written to remembered.
TEST_F(RootSelectionModelTest, OrdersByNameIgnoringCaseThenCreationAndSelectsTheFirst) {
    // Created in this order: Beta, alpha, Alpha.
    ready({folder("beta", "Beta", 1), folder("alpha-upper", "Alpha", 3), folder("alpha-lower", "alpha", 2)});

    EXPECT_EQ(sidebarOrder(), (std::vector<std::string>{"alpha-lower", "alpha-upper", "beta"}));
    EXPECT_EQ(model.selection(), SidebarSelection::smartFolder("alpha-lower"));
    EXPECT_EQ(remembered, "alpha-lower");
    EXPECT_EQ(model.layout(), RootSelectionModel::Layout::smartFolder);
}

TEST_F(RootSelectionModelTest, AccentsStillSeparateNamesThatCaseDoesNot) {
    // Creation times 0 and 2 put Ete before ete. Where Éte lands is left open: the checks hold
    // whether it sorts before or after the other two.
    ready({folder("e-accent", "Éte", 1), folder("e-plain", "ete", 2), folder("e-upper", "Ete", 0)});

    const std::vector<std::string> order = sidebarOrder();
    // "ete" and "Ete" compare equal and fall back to creation; "Éte" sorts apart from both.
    const auto plain = std::find(order.begin(), order.end(), "e-plain");
    const auto upper = std::find(order.begin(), order.end(), "e-upper");
    EXPECT_LT(upper, plain);
    EXPECT_NE(order.back(), "e-upper");
}

TEST_F(RootSelectionModelTest, RepairRules) {
    struct Case {
        const char* name;
        std::string remembered;
        std::optional<SidebarSelection> before;
        std::vector<MappingRecord> mappingsAfter;
        std::optional<SidebarSelection> expected;
    };
    const std::vector<MappingRecord> two{folder("a", "A", 1), folder("b", "B", 2)};
    const std::vector<Case> cases{
        {"a remembered id that was deleted gives the first", "gone", std::nullopt, two,
         SidebarSelection::smartFolder("a")},
        {"a remembered id that exists wins", "b", std::nullopt, two, SidebarSelection::smartFolder("b")},
        {"a removed Smart Folder moves to the remembered one", "b", SidebarSelection::smartFolder("x"), two,
         SidebarSelection::smartFolder("b")},
        {"a container is kept untested", "", SidebarSelection::container("/nowhere"), two,
         SidebarSelection::container("/nowhere")},
        {"an existing account is kept", "", SidebarSelection::account("acc-1"), two,
         SidebarSelection::account("acc-1")},
        {"a missing account falls back to the first", "", SidebarSelection::account("acc-9"), two,
         SidebarSelection::smartFolder("a")},
        {"no Smart Folders leaves no selection", "a", std::nullopt, {}, std::nullopt},
        {"the new folder without a draft is repaired", "", SidebarSelection::newSmartFolder(), two,
         SidebarSelection::smartFolder("a")},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        remembered = each.remembered;
        RootSelectionModel fresh{{.read = [this] { return remembered; },
                                  .write = [this](const std::string& id) { remembered = id; }}};
        fresh.setStorageReady(true);
        fresh.setAccounts({account("acc-1", "anna@example.org")});
        fresh.select(each.before);
        remembered = each.remembered; // selecting a Smart Folder remembers it
        // This call brings the repair. In the third case select wrote x to remembered, so without
        // the reset above the model would look for x, miss it and land on a instead of b.
        fresh.setMappings(each.mappingsAfter);
        EXPECT_EQ(fresh.selection(), each.expected);
    }
}

TEST_F(RootSelectionModelTest, RemovingTheLastAccountClearsTheSelectionAndShowsFirstRun) {
    ready({folder("a", "A", 1)});
    model.select(SidebarSelection::account("acc-1"));
    EXPECT_EQ(model.detailPane(), RootSelectionModel::DetailPane::account);

    // Folder a still exists, yet nothing falls back to it: with no account left, the first-run
    // layout wins over the repair that a missing account otherwise gets.
    model.setAccounts({});

    EXPECT_EQ(model.selection(), std::nullopt);
    EXPECT_TRUE(model.isFirstRunLayout());
    EXPECT_FALSE(model.canCreate());
    EXPECT_EQ(model.detailPane(), RootSelectionModel::DetailPane::firstRun);
}

TEST_F(RootSelectionModelTest, DetailPanes) {
    using Pane = RootSelectionModel::DetailPane;
    // Storage preparation outranks the rest, so the pane stays the same when an account arrives
    // and moves on only once storage is ready.
    EXPECT_EQ(model.detailPane(), Pane::storagePreparation);
    model.setAccounts({account("acc-1", "anna@example.org")});
    EXPECT_EQ(model.detailPane(), Pane::storagePreparation) << "whatever the selection";
    model.setStorageReady(true);
    EXPECT_EQ(model.detailPane(), Pane::firstRun) << "an account but no Smart Folder";
    model.setMappings({folder("a", "A", 1)});
    model.select(SidebarSelection::container("/A"));
    EXPECT_EQ(model.detailPane(), Pane::container);
    model.select(std::nullopt);
    EXPECT_EQ(model.detailPane(), Pane::emptySelection);
}

TEST_F(RootSelectionModelTest, NewFolderFromAnAccountReturnsToItWhenCancelled) {
    ready({folder("a", "A", 1)});
    model.select(SidebarSelection::account("acc-1"));

    model.beginNewSmartFolder();
    model.beginNewSmartFolder(); // a second begin keeps the selection saved by the first
    EXPECT_EQ(model.selection(), SidebarSelection::newSmartFolder());
    EXPECT_EQ(model.layout(), RootSelectionModel::Layout::newSmartFolder);
    model.cancelNewSmartFolder();

    EXPECT_EQ(model.selection(), SidebarSelection::account("acc-1"));
    EXPECT_FALSE(model.newFolder());
}

TEST_F(RootSelectionModelTest, NewFolderFromNothingEndsWithTheRepairsChoice) {
    ready({folder("b", "B", 2), folder("a", "A", 1)});
    model.select(std::nullopt);
    // ready() has already remembered a. With that cleared and nothing selected before, cancelling
    // has nothing to restore, so the result comes from sidebar order: A before B, though B was
    // passed in first.
    remembered.clear();

    model.beginNewSmartFolder();
    model.cancelNewSmartFolder();

    EXPECT_EQ(model.selection(), SidebarSelection::smartFolder("a"));
}

TEST_F(RootSelectionModelTest, NewFolderCreatedSelectsItAndANamedDraftIsResumed) {
    ready({folder("a", "A", 1)});
    LabelRecord label{
        .accountId = "acc-1", .labelId = "Label_7", .name = "Receipts", .type = "user", .color = {}};
    model.beginNewSmartFolder(label);
    ASSERT_TRUE(model.newFolder());
    ASSERT_EQ(model.newFolder()->tokens.size(), 1u);
    EXPECT_EQ(model.newFolder()->tokens.front().labelId(), "Label_7");

    model.renameNewFolder("Bills");
    model.select(SidebarSelection::smartFolder("a"));
    model.beginNewSmartFolder();
    EXPECT_EQ(model.newFolder()->name, "Bills") << "a draft with changes is resumed";

    // The new id is selected and remembered before any setMappings call has delivered its record,
    // so this path must not require the folder to exist.
    model.newSmartFolderCreated("fresh-id");
    EXPECT_EQ(model.selection(), SidebarSelection::smartFolder("fresh-id"));
    EXPECT_FALSE(model.newFolder());
    EXPECT_EQ(remembered, "fresh-id");
}

TEST_F(RootSelectionModelTest, NavigationToMissingIds) {
    ready({folder("a", "A", 1)});

    // A requested mapping is selected and remembered even when it is unknown, which leaves the
    // detail pane empty.
    model.showRequestedMapping("missing");
    EXPECT_EQ(model.selection(), SidebarSelection::smartFolder("missing"));
    EXPECT_EQ(remembered, "missing");
    EXPECT_EQ(model.layout(), RootSelectionModel::Layout::twoColumns);
    EXPECT_EQ(model.detailPane(), RootSelectionModel::DetailPane::emptySelection);

    // showRequested is stricter: the unknown account, the unknown folder and the app subject leave
    // the selection as it was, while the known account below is taken.
    model.showRequested(NotificationSubject::account("acc-missing"));
    model.showRequested(NotificationSubject::smartFolder("also-missing"));
    model.showRequested(NotificationSubject::app());
    EXPECT_EQ(model.selection(), SidebarSelection::smartFolder("missing"));

    model.showRequested(NotificationSubject::account("acc-1"));
    EXPECT_EQ(model.selection(), SidebarSelection::account("acc-1"));
}

TEST_F(RootSelectionModelTest, DeletedSmartFoldersLoseTheirUnsavedMark) {
    ready({folder("a", "A", 1), folder("b", "B", 2)});
    model.setUnsaved("a", true);
    model.setUnsaved("b", true);

    model.setMappings({folder("b", "B", 2)});

    EXPECT_EQ(model.unsavedIds(), (std::set<std::string>{"b"}));
}

// A path is a slash followed by the display name, with no splitting at slashes inside it. So a/b
// stays one leaf at /a/b, an empty name gives /, and two folders of the same name share a path and
// are told apart by id.
TEST(TreeNodeTest, LeavesKeepNamesAsTheyAre) {
    const std::vector<TreeNode> nodes =
        TreeNode::leaves({folder("1", "a/b", 1), folder("2", "", 1), folder("3", "a/b", 1)});
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].path, "/a/b");
    EXPECT_EQ(nodes[1].path, "/");
    EXPECT_EQ(nodes[2].path, nodes[0].path);
    EXPECT_NE(nodes[2].id, nodes[0].id);
    EXPECT_EQ(nodes[0].mappingId, "1");
}

} // namespace
} // namespace corvane
