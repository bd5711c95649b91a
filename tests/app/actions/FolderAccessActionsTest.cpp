// Folder access, its panels and its alerts over a real database and real folders, with the
// fake folder chooser and alerts answering for the user.
#include "app/actions/FolderAccessActions.h"

#include "app/actions/FolderPanels.h"
#include "app/actions/UserActions.h"
#include "app/state/LaunchStatus.h"
#include "app/state/SyncController.h"
#include "core/notify/AppNotification.h"
#include "core/storage/MappingRepository.h"
#include "core/text/UnicodeText.h"
#include "tests/app/actions/ActionsTestFixture.h"
#include "tests/app/support/CapturedLog.h"
#include "tests/app/support/StoredSmartFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// Two routes lead to a folder needing access: `needAccess` marks Smart Folders directly, while the
// permission test lets a real denied write do it. The fakes answer from queues filled by each
// test, and their `shown` lists tell what the user would have seen.
class FolderAccessActionsTest : public ::testing::Test {
protected:
    // The state is already started here; the account is added before any Smart Folder is stored.
    FolderAccessActionsTest() { fixture.addAccount("ada@example.com"); }

    FolderAccessActions& access() { return folderAccess(*fixture.state); }
    MappingRepository mappings() const {
        return MappingRepository(fixture.state->storage().database()->dbPool());
    }
    // Creates the folder if it is not there and otherwise just gives its path, so expectations can
    // call it again. After a folder has been moved away, a call with the old name would bring it
    // back empty.
    fs::path folder(const std::string& name) const {
        const auto path = fixture.folder.path() / name;
        fs::create_directories(path);
        return path;
    }

    MappingRecord store(const std::string& name, std::optional<fs::path> path) {
        return storeSmartFolder(fixture.state->storage().database()->dbPool(), name, path);
    }
    // The snapshot is reloaded first so that it holds the newly stored Smart Folders. Their ids
    // are then added to the set by hand, which needs no denied permissions and so works for any
    // user.
    void needAccess(const std::vector<MappingRecord>& needing) {
        fixture.reload();
        fixture.state->outputFolders().editOutputFolderAccessNeededMappingIds([&](auto& ids) {
            for (const auto& mapping : needing) {
                ids.insert(mapping.id);
            }
        });
    }
    std::set<std::string> needing() const {
        return fixture.state->outputFolders().outputFolderAccessNeededMappingIds();
    }
    // Gives null when no current error has this id, so callers assert the pointer before reading
    // it.
    const AppNotification* notification(const std::string& id) const {
        for (const auto& error : fixture.state->notifications().notificationCentre().errors()) {
            if (error.id == id) {
                return &error;
            }
        }
        return nullptr;
    }

    ActionsTestFixture fixture;
    CapturedLog log;
};

TEST_F(FolderAccessActionsTest, AFolderWithoutABookmarkNeedsNoGrantOnThisSystem) {
    const auto receipts = store("Receipts", folder("Receipts"));
    ASSERT_FALSE(receipts.outputPathBookmark);
    fixture.reload();
    // Runs the real check on a readable folder, so the empty set below is its verdict and not
    // merely the initial value.
    await(fixture.state->sync().treeWrites().checkFolderAccess({receipts}));
    EXPECT_TRUE(needing().empty());
    EXPECT_TRUE(access().pendingRequests().empty());
    access().offerWalkthroughIfNeeded();
    EXPECT_FALSE(fixture.state->outputFolders().showFolderAccessWalkthrough());
}

TEST_F(FolderAccessActionsTest, RequestsGroupSmartFoldersByTheFolderTheyReallyWriteTo) {
    const auto mail = folder("Mail");
    fs::create_directory_symlink(mail, fixture.folder.path() / "Alias");
    // "b" reaches Mail through the link and "A" directly, so both resolve to one folder. "b" is
    // stored and passed first, which shows that the order in a request comes from the names.
    const auto b = store("b", fixture.folder.path() / "Alias");
    const auto a = store("A", mail);
    const auto c = store("C", folder("Other"));
    const auto noFolder = store("D", std::nullopt);
    store("E", folder("Fine"));
    // "E" is stored but not marked, so it must not appear. "D" is marked but has no folder, so
    // there is nothing to request for it; that leaves two requests, for Mail and Other.
    needAccess({b, a, c, noFolder});

    const auto requests = access().pendingRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, mail.string()) << "the first Smart Folder by name gives the stored path";
    ASSERT_EQ(requests[0].mappings.size(), 2u);
    EXPECT_EQ(requests[0].mappings[0].displayName, "A");
    EXPECT_EQ(requests[0].mappings[1].displayName, "b");
    EXPECT_EQ(requests[1].path, folder("Other").string());
    // Compared with the record read back from the database, as the request carries the whole
    // stored record and not just an id.
    EXPECT_EQ(requests[1].mappings, std::vector<MappingRecord>{*mappings().fetch(c.id)});
}

TEST_F(FolderAccessActionsTest, RequestsAreGroupedAsTheSnapshotResolvedTheFoldersWithoutTouchingTheDisk) {
    const auto mail = folder("Mail");
    const auto alias = fixture.folder.path() / "Alias";
    fs::create_directory_symlink(mail, alias);
    const auto a = store("A", mail);
    const auto b = store("b", alias);
    needAccess({a, b});
    // One request for two Smart Folders shows that the link was resolved when the snapshot was
    // read.
    ASSERT_EQ(access().pendingRequests().size(), 1u);

    // The link now leads elsewhere: the requests (and the notifications built from them) keep
    // what the snapshot resolved on its worker until the next one.
    fs::remove(alias);
    // From here on a fresh look at the disk would give two folders, so a count still at one can
    // only come from the snapshot's earlier answer.
    fs::create_directory_symlink(folder("Other"), alias);
    EXPECT_EQ(access().pendingRequests().size(), 1u) << "the GUI thread resolved the folders again";
    // The reload resolves the link again, and "A" and "b" now part into separate requests.
    fixture.reload();
    EXPECT_EQ(access().pendingRequests().size(), 2u);
}

TEST_F(FolderAccessActionsTest, TheWalkthroughIsOfferedOnceAndOnlyWhenSomeFolderNeedsAccess) {
    // An offer with nothing to show must not use up the single offer; otherwise the user would
    // never see the walkthrough when a folder needs it later.
    access().offerWalkthroughIfNeeded();
    EXPECT_FALSE(fixture.state->outputFolders().showFolderAccessWalkthrough());
    EXPECT_FALSE(fixture.settings.didOfferFolderAccessWalkthrough())
        << "nothing to offer, nothing remembered";

    needAccess({store("Receipts", folder("Receipts"))});
    access().offerWalkthroughIfNeeded();
    EXPECT_TRUE(fixture.state->outputFolders().showFolderAccessWalkthrough());
    EXPECT_TRUE(fixture.settings.didOfferFolderAccessWalkthrough());

    // Closing the walkthrough leaves the folder still in need of access, so only the remembered
    // setting can keep the next offer from opening it again.
    fixture.state->outputFolders().setShowFolderAccessWalkthrough(false);
    access().offerWalkthroughIfNeeded();
    EXPECT_FALSE(fixture.state->outputFolders().showFolderAccessWalkthrough())
        << "offered once per installation";
}

TEST_F(FolderAccessActionsTest, TryAgainSucceedsOnlyOnceTheFolderAllowsAccessAndThenWritesItsSmartFolders) {
    // Mode bits do not stop root, so the denial this test depends on could never happen.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads and writes any folder";
    }
    // A real folder whose permissions deny Corvane, found by the tree write itself.
    const auto mail = folder("Mail");
    // Both Smart Folders write to the same folder, so a retry for one has to settle the other as
    // well.
    const auto a = store("A", mail);
    const auto b = store("b", mail);
    fixture.reload();
    // Permissions are removed only after the reload, so the snapshot is taken while the folder can
    // still be read.
    fs::permissions(mail, fs::perms::none);
    await(fixture.state->sync().treeWrites().checkFolderAccess(
        {*mappings().fetch(a.id), *mappings().fetch(b.id)}));
    ASSERT_EQ(needing(), (std::set<std::string>{a.id, b.id})) << "the permissions should deny access";

    // The issue says what is wrong and offers both fixes.
    const auto issues = fixture.state->notifications().sources().syncIssues();
    // Two Smart Folders share the denied folder but raise a single issue. Its alternative action
    // names "A", the first of them by name.
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].title,
              "Corvane can\u2019t read or write \u201cMail\u201d: check the folder\u2019s permissions");
    ASSERT_TRUE(issues[0].action());
    EXPECT_EQ(issues[0].action()->title(), "Try Again");
    EXPECT_EQ(issues[0].action()->alternative(), NotificationAction::chooseFolder(a.id));

    // Still denied: no success, the issue stays, nothing is written.
    const auto linesBefore = log.countStartingWith("tree-sync: ");
    // Only "b" is passed, yet the ids of both must remain, since the folder they share is still
    // closed.
    EXPECT_FALSE(await(access().tryAgain({b.id})));
    EXPECT_EQ(needing(), (std::set<std::string>{a.id, b.id}));
    EXPECT_EQ(fixture.state->notifications().sources().syncIssues().size(), 1u);
    EXPECT_EQ(log.count("folder-access: " + mail.string() + " still denies access; nothing changed"), 1);
    EXPECT_EQ(log.countStartingWith("tree-sync: "), linesBefore);

    // Mended: the request is done and both Smart Folders are written again.
    fs::permissions(mail, fs::perms::owner_all);
    // Passing "b" alone clears "A" too, because the request belongs to the folder and not to the
    // one Smart Folder.
    EXPECT_TRUE(await(access().tryAgain({b.id})));
    EXPECT_TRUE(needing().empty());
    EXPECT_TRUE(fixture.state->notifications().sources().syncIssues().empty());
    EXPECT_EQ(log.count("folder-access: " + mail.string() + " allows access again"), 1);
    // The writes may begin after `tryAgain` has returned. Waiting first for a new log line
    // matters: the set of Smart Folders being written could be empty simply because nothing had
    // started.
    ASSERT_TRUE(waitUntil([&] { return log.countStartingWith("tree-sync: ") > linesBefore; }));
    ASSERT_TRUE(waitUntil([&] { return fixture.state->syncStatus().writingFilesMappingIds().empty(); }));
    // Checked again after the writes, because a write that met a denial would have put the ids
    // back.
    EXPECT_TRUE(needing().empty()) << "the write found the folder usable";
}

TEST_F(FolderAccessActionsTest, APanelIsLoggedOnlyWhenItTookLongerThanAQuarterSecondToShow) {
    const auto now = fixture.clock.now();
    // The chooser hands these out in order, one for each panel.
    fixture.folderChooser.answers = {folder("Quick"), folder("Slow")};
    // The last argument is the moment the panel was asked for, and the delay is measured from it
    // on the fixture's clock. Exactly 250 ms is still within the limit and logs nothing.
    EXPECT_EQ(await(FolderPanels::choose(fixture.state->userActionsState(), OpenPanel{},
                                         now - std::chrono::milliseconds(250))),
              folder("Quick"));
    EXPECT_EQ(log.countStartingWith("open-panel:"), 0);
    // 310 ms is over the limit and is logged in seconds with two decimals, as "0.31s".
    EXPECT_EQ(await(FolderPanels::choose(fixture.state->userActionsState(), OpenPanel{},
                                         now - std::chrono::milliseconds(310))),
              folder("Slow"));
    EXPECT_EQ(log.count("open-panel: shown after 0.31s"), 1);
}

TEST_F(FolderAccessActionsTest, AMoveIsConfirmedAndAFolderWithFilesCountsItsVisibleItems) {
    const auto receipts = store("Receipts", folder("Receipts"));
    fixture.reload();
    // Each answer is a button's index: 0 is Move or Use Anyway, 1 is Cancel. `informative` has one
    // entry for each alert expected, where "*" leaves the text unchecked, %F stands for the
    // target's path, %R for the old folder's path and %N for the target's name. For "two items",
    // ".hidden" is not counted, so three files give "2 items".
    const struct {
        const char* name;
        std::vector<std::string> files;
        std::deque<int> answers;
        bool confirmed;
        std::vector<std::string> informative;
    } cases[] = {
        {"empty",
         {},
         {0},
         true,
         {"Corvane will write this Smart Folder\u2019s files to %F from now on. Files "
          "already in %R are left where they are."}},
        {"hidden only", {".DS_Store"}, {0}, true, {"*"}},
        {"one item",
         {"a.txt"},
         {0, 0},
         true,
         {"*", "\u201c%N\u201d already contains 1 item. Corvane will add its own read-only Markdown files "
               "alongside them."}},
        {"two items",
         {"a.txt", "b", ".hidden"},
         {0, 0},
         true,
         {"*", "\u201c%N\u201d already contains 2 items. Corvane will add its own read-only Markdown files "
               "alongside them."}},
        {"move cancelled", {"a.txt"}, {1}, false, {"*"}},
        {"second alert cancelled", {"a.txt"}, {0, 1}, false, {"*", "*"}},
    };
    for (const auto& c : cases) {
        const auto target = folder(std::string("Target ") + c.name);
        for (const auto& file : c.files) {
            std::ofstream(target / file) << "x";
        }
        // Emptied for each case, so that index 0 is this case's move alert and the count below
        // belongs to it alone.
        fixture.alerts.shown.clear();
        fixture.alerts.answers = c.answers;
        EXPECT_EQ(await(FolderPanels::confirmRelocation(fixture.state->userActionsState(), receipts, target)),
                  c.confirmed)
            << c.name;
        // Stops the test on a mismatch, as the lines below index into `shown`. For "move
        // cancelled" the target does hold a file, but only one alert is expected: after the first
        // Cancel the second is not asked.
        ASSERT_EQ(fixture.alerts.shown.size(), c.informative.size()) << c.name;
        EXPECT_EQ(fixture.alerts.shown[0].message,
                  QString::fromStdString("Move \u201cReceipts\u201d to \u201cTarget " + std::string(c.name) +
                                         "\u201d?"));
        EXPECT_EQ(fixture.alerts.shown[0].buttons, (QStringList{"Move", "Cancel"}));
        for (std::size_t index = 0; index < c.informative.size(); ++index) {
            if (c.informative[index] == "*") {
                continue;
            }
            QString expected = QString::fromStdString(c.informative[index]);
            expected.replace("%F", QString::fromStdString(target.string()))
                .replace("%R", QString::fromStdString(folder("Receipts").string()))
                .replace("%N", QString::fromStdString(target.filename().string()));
            EXPECT_EQ(fixture.alerts.shown[index].informative, expected) << c.name;
        }
        // The second alert appears only when the target holds a visible item. The hidden-only case
        // has one entry and so shows that such files do not trigger it.
        if (c.informative.size() == 2) {
            EXPECT_EQ(fixture.alerts.shown[1].message, "This folder isn\u2019t empty");
            EXPECT_EQ(fixture.alerts.shown[1].style, Alert::Style::warning);
            EXPECT_EQ(fixture.alerts.shown[1].buttons, (QStringList{"Use Anyway", "Cancel"}));
        }
    }

    // The alert names what an HTML Smart Folder writes.
    auto html = receipts;
    // Changed on this copy only and not stored, so the wording must follow the record that is
    // passed in.
    html.messageFormat = "html";
    const auto target = folder("Target html");
    std::ofstream(target / "a.txt") << "x";
    fixture.alerts.shown.clear();
    fixture.alerts.answers = {0, 0};
    EXPECT_TRUE(await(FolderPanels::confirmRelocation(fixture.state->userActionsState(), html, target)));
    ASSERT_EQ(fixture.alerts.shown.size(), 2u);
    EXPECT_TRUE(fixture.alerts.shown[1].informative.endsWith("read-only HTML files alongside them."))
        << fixture.alerts.shown[1].informative.toStdString();
}

// The order of the checks is what counts here: the same folder passes at once, a clash with
// another Smart Folder is refused next, and the user is asked only after both.
TEST_F(FolderAccessActionsTest, AMoveToTheSameFolderAsksNothingAndAClashIsReportedBeforeAnyAlert) {
    const auto receipts = store("Receipts", folder("Receipts"));
    const auto trips = store("Trips", folder("Trips"));
    const auto loose = store("Loose", std::nullopt);
    fixture.reload();
    EXPECT_TRUE(await(
        FolderPanels::confirmRelocation(fixture.state->userActionsState(), receipts, folder("Receipts"))));
    EXPECT_TRUE(fixture.alerts.shown.empty());

    // "Inner" lies inside the folder of Trips, so a target need not be equal to another Smart
    // Folder's folder to clash with it. The refusal goes to the notifications instead of an alert.
    EXPECT_FALSE(await(
        FolderPanels::confirmRelocation(fixture.state->userActionsState(), receipts, folder("Trips/Inner"))));
    EXPECT_TRUE(fixture.alerts.shown.empty());
    const auto* clash = notification("relocate:" + receipts.id);
    ASSERT_TRUE(clash);
    EXPECT_EQ(clash->title, "Receipts can\u2019t use that folder");
    // The detail has to name the Smart Folder in the way, so that the user can tell which one it
    // is.
    EXPECT_NE(clash->detail.value_or("").find("Trips"), std::string::npos);
    EXPECT_EQ(clash->action, NotificationAction::chooseFolder(receipts.id));

    // Cancels the move, as only the alert's text matters here.
    fixture.alerts.answers = {1};
    EXPECT_FALSE(
        await(FolderPanels::confirmRelocation(fixture.state->userActionsState(), loose, folder("Loose"))));
    ASSERT_EQ(fixture.alerts.shown.size(), 1u);
    EXPECT_EQ(fixture.alerts.shown[0].informative,
              QString::fromStdString("Corvane will write this Smart Folder\u2019s files to " +
                                     folder("Loose").string() + " from now on."))
        << "no old folder, no sentence about it";
    static_cast<void>(trips);
}

TEST_F(FolderAccessActionsTest, AMovedFolderFoundAgainIsNoFolderOfTheUsersAndLeavesNothingBehind) {
    const auto work = store("Work", folder("Work"));
    fixture.reload();
    // `folder("Archive")` creates the new parent, which the rename needs to exist. The old name is
    // not passed to `folder` again in this test, since that would recreate the old folder and
    // bring back the sentence about files left there.
    fs::rename(folder("Work"), folder("Archive") / "Work");
    const auto found = folder("Archive") / "Work";
    // The target now contains "messages/note.md", yet this must not count as something of the
    // user's, so no second alert is expected.
    fs::create_directories(found / "messages");
    std::ofstream(found / "messages" / "note.md") << "x";
    // One answer is enough, because only the move alert should appear.
    fixture.alerts.answers = {0};
    EXPECT_TRUE(await(FolderPanels::confirmRelocation(fixture.state->userActionsState(), work, found)));
    ASSERT_EQ(fixture.alerts.shown.size(), 1u) << "its own messages folder makes no item of the user's";
    EXPECT_EQ(fixture.alerts.shown[0].informative,
              QString::fromStdString("Corvane will write this Smart Folder\u2019s files to " +
                                     found.string() + " from now on."))
        << "the old folder is gone: no files are left in it";
}

TEST_F(FolderAccessActionsTest, TheAlertsCutALongNameInsideTheirSentences) {
    const std::string longName(1000, 'R');
    // 200 characters stay within the usual limit of 255 bytes for a file name, so the folder can
    // really be created. The Smart Folder's 1000-character name is only stored, and its folder is
    // the short "Receipts".
    const std::string longFolder(200, 'T');
    const auto receipts = store(longName, folder("Receipts"));
    fixture.reload();
    const auto target = folder(longFolder);
    std::ofstream(target / "a.txt") << "x";
    fixture.alerts.answers = {0, 0};
    EXPECT_TRUE(await(FolderPanels::confirmRelocation(fixture.state->userActionsState(), receipts, target)));
    ASSERT_EQ(fixture.alerts.shown.size(), 2u);
    const QString name = QString::fromStdString(unicode::shortenedName(longName));
    const QString folderName = QString::fromStdString(unicode::shortenedName(longFolder));
    // The expected texts below come from the same shortening function, so this line first makes
    // sure that both names really were cut. Without it, names left whole on both sides would also
    // match.
    EXPECT_TRUE(name.contains(u'\u2026') && folderName.contains(u'\u2026'));
    // Only the names are shortened; the quotation marks, "to" and the closing question mark must
    // survive around them.
    EXPECT_EQ(fixture.alerts.shown[0].message,
              "Move \u201c" + name + "\u201d to \u201c" + folderName + "\u201d?");
    EXPECT_TRUE(
        fixture.alerts.shown[1].informative.startsWith("\u201c" + folderName + "\u201d already contains"));
}

// Goes the whole way from the request to the stored path: the panel gives a folder, the move is
// confirmed, and the record is updated. No alert answer is queued, so the test relies on the fake
// accepting the move when its queue is empty.
TEST_F(FolderAccessActionsTest, ChoosingANewOutputFolderMovesTheSmartFolderThere) {
    const auto receipts = store("Receipts", folder("Receipts"));
    fixture.reload();
    fixture.folderChooser.answers = {folder("Elsewhere")};
    // The call returns before the move is done, so the database is polled for the new path before
    // the panel and the alert are examined.
    fixture.state->actionRequests().chooseOutputFolder(receipts);
    ASSERT_TRUE(
        waitUntil([&] { return mappings().fetch(receipts.id)->outputPath == folder("Elsewhere").string(); }));
    ASSERT_EQ(fixture.folderChooser.shown.size(), 1u);
    EXPECT_EQ(fixture.folderChooser.shown[0].message, "Choose the folder for \u201cReceipts\u201d.");
    EXPECT_EQ(fixture.folderChooser.shown[0].prompt, "Choose");
    EXPECT_TRUE(fixture.folderChooser.shown[0].canCreateDirectories);
    // The panel opens in the parent of the current folder, so the old folder is visible among its
    // neighbours.
    EXPECT_EQ(fixture.folderChooser.shown[0].directory, folder("Receipts").parent_path())
        << "near the folder it had";
    EXPECT_EQ(fixture.alerts.shown.size(), 1u) << "the move alert; the new folder is empty";
    // Lets syncing come to rest before the fixture and its folders are taken down.
    ASSERT_TRUE(waitUntil([&] { return fixture.state->syncStatus().syncingMappingIds().empty(); }));
}

} // namespace
} // namespace corvane::testing
