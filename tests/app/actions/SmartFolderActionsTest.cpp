#include "app/actions/SmartFolderActions.h"

#include "app/actions/UserActions.h"
#include "app/state/LaunchStatus.h"
#include "app/state/SyncController.h"
#include "core/model/MappingRule.h"
#include "core/notify/AppNotification.h"
#include "core/rules/RuleToken.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/ActivityEventRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/StoragePaths.h"
#include "core/tree/TreeFileRepository.h"
#include "tests/app/actions/ActionsTestFixture.h"
#include "tests/app/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <ostream>

namespace corvane::testing {
namespace {

// Replaces the text of an existing file. The stream is a temporary that closes at the end of its
// statement, so the text can be read back as soon as this returns.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A file that can't be opened reads as an empty string, so comparing the result with a user's note
// fails both when the note was changed and when it was deleted.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SmartFolderActionsTest : public ::testing::Test {
protected:
    SmartFolderActionsTest() {
        // The labels exist in Gmail, so the syncs the actions start get as far as the tree write.
        fixture.gmail.addLabel("Label_1", "Receipts");
        fixture.gmail.addLabel("Label_2", "Trips");
        fixture.addAccount("ada@example.com");
        fixture.reload();
    }

    SmartFolderActions& actions() { return smartFolders(*fixture.state); }
    // Reads the stored rows and not the state's snapshot, so a test sees what an action wrote even
    // where the snapshot is stale or its reload was made to fail.
    MappingRepository mappings() const {
        return MappingRepository(fixture.state->storage().database()->dbPool());
    }

    // The rule is the one given label. A folder or name that isn't passed stays unset, which means
    // something: a save without a folder keeps the stored one, and a create without a name takes
    // the label's name.
    static SmartFolderSettings settingsFor(const LabelRecord& label,
                                           std::optional<std::filesystem::path> folder = {},
                                           std::optional<std::string> name = {}) {
        SmartFolderSettings settings;
        settings.label = label;
        settings.ruleJSON = RuleToken::encodedRule({RuleToken(label)});
        settings.displayName = std::move(name);
        settings.outputFolder = std::move(folder);
        return settings;
    }

    // Creates and then lets the sync finish, so that the status, the missing-folder mark and the
    // files can be checked at once. A refused create gives nullopt. A sync that never ends is
    // reported as a failure here, but the id is still returned.
    std::optional<std::string> create(const SmartFolderSettings& settings) {
        auto id = await(actions().create(settings));
        // The sync it starts ends by taking the id out of the syncing set.
        EXPECT_TRUE(waitUntil([&] { return fixture.state->syncStatus().syncingMappingIds().empty(); }));
        return id;
    }

    // Only builds the path. Tests that need the folder to exist beforehand create it themselves.
    std::filesystem::path folder(const std::string& name) const { return fixture.folder.path() / name; }

    ActionsTestFixture fixture;
    const LabelRecord receipts{"ada@example.com", "Label_1", "Receipts", "user", std::nullopt};
    const LabelRecord trips{"ada@example.com", "Label_2", "Trips", "user", std::nullopt};
};

// A requested name is reduced to its last part that isn't empty, without the spaces around it, and
// a colon becomes a hyphen: " Trips/ " gives "Trips" and "a:b" gives "a-b". If nothing is left, as
// with "///" or two spaces, the label's name is used, and if that is blank too, "Corvane".
TEST(SmartFolderStoredName, FollowsTheNameRules) {
    const struct {
        std::optional<std::string> requested;
        std::string labelName;
        std::string stored;
    } cases[] = {
        {"Work/Receipts", "Label", "Receipts"},
        {"///", "Label", "Label"},
        {"a:b", "Label", "a-b"},
        {"  ", "Bills", "Bills"},
        {std::nullopt, "Bills", "Bills"},
        {std::nullopt, "   ", "Corvane"},
        {" Trips/ ", "Label", "Trips"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SmartFolderActions::storedName(c.requested, c.labelName), c.stored)
            << c.requested.value_or("(none)");
    }
}

TEST_F(SmartFolderActionsTest, CreateStoresTheRowAndAnExistingLabelChangesNothing) {
    std::filesystem::create_directories(folder("Receipts"));
    auto settings = settingsFor(receipts, folder("Receipts"), "Work/Receipts");
    // Automatic summaries are asked for without a preset. The stored row must have them off, as
    // checked below.
    settings.summaries = SmartFolderSettings::Summaries{std::nullopt, true};
    const auto id = create(settings);
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, MappingIdentity::stableId("ada@example.com", "Label_1"));
    const auto stored = mappings().fetch(*id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->displayName, "Receipts");
    EXPECT_EQ(stored->providerItemId, "mapping:" + *id);
    EXPECT_EQ(stored->outputPath, folder("Receipts").string());
    EXPECT_TRUE(stored->outputPathBookmark);
    EXPECT_EQ(stored->layout, "markdownFiles");
    EXPECT_FALSE(stored->autoSummarize) << "no preset, no automatic summaries";
    EXPECT_EQ(stored->createdAt, 1'700'000'000);

    // The same label again, with a folder that would clash: the first one wins untouched.
    const auto before = mappings().fetch(*id);
    // `before` was read after the first create's sync had ended, so a difference in the row can
    // only come from this call. It returns the existing id and reports no error, although a nested
    // folder is refused when the label is new.
    EXPECT_EQ(create(settingsFor(receipts, folder("Receipts/inner"), "Other")), id);
    EXPECT_EQ(mappings().fetch(*id), before);
    EXPECT_TRUE(fixture.state->notifications().notificationCentre().errors().empty());
}

// Two creates that overlap, unlike the test above, where the first one is finished. The label key
// in creatingLabelKeys() is what tells the second that the first is still under way.
TEST_F(SmartFolderActionsTest, ASecondCreateOfTheSameLabelWhileTheFirstRunsIsTurnedAway) {
    // Calls the action directly, since the create() helper would wait for it to end. A QCoro task
    // starts running when it is called and returns at its first suspension, so the guard can be
    // checked before anything is awaited.
    auto first = actions().create(settingsFor(receipts, folder("Receipts")));
    EXPECT_EQ(fixture.state->smartFolders().creatingLabelKeys().size(), 1u)
        << "the guard is taken before the first awaits";
    // Gives nullopt and not the id, because the first create still holds the label. Its folder and
    // name differ from the first one's, so a row written by this call would show in the output
    // path checked below.
    EXPECT_FALSE(await(actions().create(settingsFor(receipts, folder("Other"), "Other"))));
    EXPECT_EQ(await(std::move(first)), MappingIdentity::stableId("ada@example.com", "Label_1"));
    EXPECT_EQ(mappings().fetchAll().size(), 1u);
    EXPECT_EQ(mappings().fetchAll()[0].outputPath, folder("Receipts").string());
    EXPECT_TRUE(fixture.state->notifications().notificationCentre().errors().empty());
    EXPECT_TRUE(fixture.state->smartFolders().creatingLabelKeys().empty());
    ASSERT_TRUE(waitUntil([&] { return fixture.state->syncStatus().syncingMappingIds().empty(); }));
}

TEST_F(SmartFolderActionsTest, AFileChosenAsTheOutputFolderIsReportedMissingAndStaysUntouched) {
    writeFile(folder("notes.txt"), "the user's notes");
    // The create itself succeeds and stores the row. The missing-folder mark and the "broken"
    // status come from the sync, which the helper has waited for.
    const auto id = create(settingsFor(receipts, folder("notes.txt")));
    ASSERT_TRUE(id);
    // The sync finds no folder there and asks the user to locate one; the file is not written to.
    EXPECT_TRUE(fixture.state->outputFolders().missingOutputFolderMappingIds().contains(*id));
    EXPECT_EQ(mappings().fetch(*id)->status, "broken");
    EXPECT_EQ(readFile(folder("notes.txt")), "the user's notes");
}

TEST_F(SmartFolderActionsTest, ANestedOutputFolderIsRefusedWithTheConflict) {
    ASSERT_TRUE(create(settingsFor(receipts, folder("Mail"), "Receipts")));
    // Mail/Trips lies inside Mail, which the first Smart Folder already uses. The refusal must
    // come before the row is stored, so there is nothing to fetch for Label_2 afterwards.
    EXPECT_FALSE(create(settingsFor(trips, folder("Mail/Trips"), "Trips")));
    EXPECT_FALSE(mappings().fetch(MappingIdentity::stableId("ada@example.com", "Label_2")));
    const auto& errors = fixture.state->notifications().notificationCentre().errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].id, "save-smart-folder");
    EXPECT_EQ(errors[0].title, "Couldn\u2019t create the Smart Folder");
    EXPECT_NE(errors[0].detail.value_or("").find(" Each Smart Folder needs its own output folder, not shared "
                                                 "with or nested in another; choose a different folder."),
              std::string::npos)
        << errors[0].detail.value_or("");
    // The existing Smart Folder is called Receipts while its folder is Mail and the refused one is
    // Trips, so finding this word shows that the detail names the Smart Folder that stands in the
    // way.
    EXPECT_NE(errors[0].detail.value_or("").find("Receipts"), std::string::npos);
    // The guard has to be released on the refusal path too, or every later create for this label
    // would be turned away as already running.
    EXPECT_TRUE(fixture.state->smartFolders().creatingLabelKeys().empty());
}

// A rename doesn't follow the rules of storedName: only the spaces around the name go, while slash
// and colon stay. "  Bills/2024: Q1  " is stored as "Bills/2024: Q1", where a create would cut it
// at the slash. The name is for display only, so neither a folder "Bills" nor a new output path
// may come of it.
TEST_F(SmartFolderActionsTest, RenameStoresTheNameVerbatimAndNeverMakesAPath) {
    const auto id = create(settingsFor(receipts, folder("Receipts")));
    ASSERT_TRUE(id);
    fixture.reload();
    const auto mapping = *mappings().fetch(*id);
    await(actions().rename(mapping, "  Bills/2024: Q1  "));
    EXPECT_EQ(mappings().fetch(*id)->displayName, "Bills/2024: Q1");
    EXPECT_FALSE(std::filesystem::exists(folder("Receipts") / "Bills"));
    EXPECT_FALSE(std::filesystem::exists(fixture.folder.path() / "Bills"));
    EXPECT_EQ(mappings().fetch(*id)->outputPath, folder("Receipts").string());

    const auto renamed = *mappings().fetch(*id);
    // A blank name and the name it already has are both accepted quietly: the stored name stays
    // and no error is shown.
    await(actions().rename(renamed, "   "));
    await(actions().rename(renamed, "Bills/2024: Q1"));
    EXPECT_EQ(mappings().fetch(*id)->displayName, "Bills/2024: Q1");
    EXPECT_TRUE(fixture.state->notifications().notificationCentre().errors().empty());
}

// The id comes from the record being edited and not from the settings. Here the settings switch
// the rule from Label_1 to Label_2, and the row must still keep the id that was derived from
// Label_1, together with its provider item id, creation time and last sync time.
TEST_F(SmartFolderActionsTest, SaveKeepsTheRecordsIdentityAndHistory) {
    const auto id = create(settingsFor(receipts, folder("Receipts")));
    ASSERT_TRUE(id);
    ASSERT_TRUE(waitUntil([&] { return fixture.state->syncStatus().syncingMappingIds().empty(); }));
    auto current = *mappings().fetch(*id);
    // Values that the settings have no field for in this test, written directly to the row. They
    // survive only if save carries them over from the record.
    current.lastSyncAt = 1'700'000'123;
    current.hardened = true;
    mappings().upsert(current);

    // Gmail refuses the sync that save starts, so no sync records a time of its own.
    fixture.gmail.setFailureStatus(503);
    // Save shortens the name as create does, so "Travel/Trips" is stored as "Trips". The folder is
    // left unset on purpose, to check that the stored path stays.
    auto settings = settingsFor(trips, std::nullopt, "Travel/Trips");
    settings.messageFormat = MessageFormat::html;
    EXPECT_EQ(await(actions().save(settings, current)), id);
    ASSERT_TRUE(waitUntil([&] { return fixture.state->syncStatus().syncingMappingIds().empty(); }));
    const auto saved = *mappings().fetch(*id);
    EXPECT_EQ(saved.displayName, "Trips");
    EXPECT_EQ(saved.messageFormat, "html");
    EXPECT_EQ(saved.providerItemId, current.providerItemId);
    EXPECT_EQ(saved.lastSyncAt, 1'700'000'123);
    EXPECT_EQ(saved.createdAt, current.createdAt);
    EXPECT_TRUE(saved.hardened);
    EXPECT_EQ(saved.outputPath, current.outputPath) << "no folder in the settings keeps the stored one";
}

// The id is derived from account and label, so a Smart Folder created again for the same label
// gets the same id. Records of written files that outlived the removal would then claim files at
// the same relative paths in the new folder, and a prune could delete what the user put there.
TEST_F(SmartFolderActionsTest, ARecreatedSmartFolderNeverPrunesFilesItDidNotWriteInItsNewFolder) {
    const auto id = create(settingsFor(receipts, folder("Old")));
    ASSERT_TRUE(id);
    // What the tree writer recorded for the old folder.
    TreeFileRepository(fixture.state->storage().database()->dbPool())
        .upsert(TreeFileRecord{*id, "messages/note.md", "hash", std::nullopt, 1'700'000'000, {}, {}, {}});
    fixture.reload();
    await(actions().remove(*mappings().fetch(*id)));
    EXPECT_FALSE(mappings().fetch(*id));

    // The same relative path as in the planted record, "messages/note.md", but under another
    // folder and with the user's own text.
    writeFile(folder("New") / "messages" / "note.md", "the user's own note");
    const auto again = create(settingsFor(receipts, folder("New")));
    ASSERT_EQ(again, id);
    // Syncing and writing files are tracked in separate sets and the helper waits for the first
    // only. Without this wait the note could be read before a prune had its chance to run.
    ASSERT_TRUE(waitUntil([&] { return fixture.state->syncStatus().writingFilesMappingIds().empty(); }));
    EXPECT_EQ(readFile(folder("New") / "messages" / "note.md"), "the user's own note");
}

TEST_F(SmartFolderActionsTest, MovingToAnotherFolderNeverReplacesOrPrunesTheUsersFilesThere) {
    const auto id = create(settingsFor(receipts, folder("Old")));
    ASSERT_TRUE(id);
    const TreeFileRepository written(fixture.state->storage().database()->dbPool());
    // Called before each of the two moves. The first move may drop the record, and without it the
    // second would no longer test whether an old record can claim a user's file.
    const auto recordOldFile = [&] {
        written.upsert(
            TreeFileRecord{*id, "messages/note.md", "hash", std::nullopt, 1'700'000'000, {}, {}, {}});
    };
    writeFile(folder("Moved") / "messages" / "note.md", "the user's note in Moved");
    writeFile(folder("Saved") / "messages" / "note.md", "the user's note in Saved");

    recordOldFile();
    fixture.reload();
    await(actions().relocate(*mappings().fetch(*id), folder("Moved")));
    EXPECT_EQ(readFile(folder("Moved") / "messages" / "note.md"), "the user's note in Moved");

    recordOldFile();
    fixture.reload();
    // A save with another folder is a move as well, so it must treat files already there as
    // relocate does. The wait after it lets the sync end before the note is read.
    EXPECT_EQ(await(actions().save(settingsFor(receipts, folder("Saved")), *mappings().fetch(*id))), id);
    ASSERT_TRUE(waitUntil([&] { return fixture.state->syncStatus().syncingMappingIds().empty(); }));
    EXPECT_EQ(readFile(folder("Saved") / "messages" / "note.md"), "the user's note in Saved");
    EXPECT_EQ(mappings().fetch(*id)->outputPath, folder("Saved").string());
    EXPECT_TRUE(fixture.state->notifications().notificationCentre().errors().empty());
}

TEST_F(SmartFolderActionsTest, ChoosingWhereAMovedFolderNowIsClearsItsProblemAtOnce) {
    using namespace std::chrono_literals;
    std::filesystem::create_directories(folder("Work"));
    const auto id = create(settingsFor(receipts, folder("Work")));
    ASSERT_TRUE(id);
    ASSERT_TRUE(waitUntil([&] { return fixture.state->syncStatus().syncingMappingIds().empty(); }));
    std::filesystem::create_directories(folder("Archive"));
    std::filesystem::rename(folder("Work"), folder("Archive") / "Work");
    // The mark is set by hand, so the test doesn't depend on a sync noticing that the folder is
    // gone.
    fixture.state->outputFolders().setMissingOutputFolderMappingIds({*id});
    fixture.state->notifications().refreshNotifications();
    // A new entry is held back for two seconds. The refresh before this starts that period, the
    // clock passes it, and the refresh after this shows the entry; without the first refresh the
    // period would only start now.
    fixture.clock.advance(3s);
    fixture.state->notifications().refreshNotifications();
    const auto shown = [&] {
        const auto& list = fixture.state->notifications().notifications();
        return std::any_of(list.begin(), list.end(),
                           [&](const AppNotification& entry) { return entry.id == "missing:" + *id; });
    };
    ASSERT_TRUE(shown());

    // The clock isn't moved and no refresh is asked for after this, so the entry can only be gone
    // if relocate itself takes it away.
    await(actions().relocate(*mappings().fetch(*id), folder("Archive") / "Work"));
    EXPECT_EQ(mappings().fetch(*id)->outputPath, (folder("Archive") / "Work").string());
    EXPECT_FALSE(shown()) << "fixed: the problem goes now, not after the sync and a settling delay";
}

// The user moved the folder, then showed Corvane where it is now. The next start finds every file
// as it wrote it: nothing counts as changed or as someone else's, and no message is fetched again,
// so nothing fails while Gmail is out of reach (a locked keyring, no network).
TEST_F(SmartFolderActionsTest, AFolderTheUserMovedAndLocatedHoldsNothingChangedAtTheNextStart) {
    for (const auto* id : {"m1", "m2", "m3"}) {
        fixture.gmail.putMessage(mail(id, "Label_1"));
    }
    std::filesystem::create_directories(folder("Work"));
    const auto id = create(settingsFor(receipts, folder("Work")));
    ASSERT_TRUE(id);
    const TreeFileRepository written(fixture.state->storage().database()->dbPool());
    // One file record for each of the three messages. This is the starting point for the check at
    // the end that the move lost none of them.
    ASSERT_EQ(written.fetchAll(*id).size(), 3u);
    std::filesystem::create_directories(folder("Archive"));
    std::filesystem::rename(folder("Work"), folder("Archive") / "Work");

    // Set before the move, so that the sync started by the move can't fetch anything either. The
    // files must be recognised from what is on disk and in the records.
    fixture.gmail.setFailureStatus(503);
    await(actions().relocate(*mappings().fetch(*id), folder("Archive") / "Work"));
    fixture.reload();
    // Capturing starts after the move, so the lines come from the tree writes below and not from
    // the first sync.
    const LogCapture log;
    // The tree writes of the next start.
    await(fixture.state->sync().treeWrites().syncTrees(fixture.state->smartFolders().mappings(), true));
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        // The line must exist with all counts at zero. A pass that skipped the Smart Folder would
        // log no such line and fail the check as well.
        return line.ends_with(": written 0, pruned 0, modified 0, drift 0, errors 0, cloud only 0");
    })) << ::testing::PrintToString(lines);
    EXPECT_EQ(written.fetchAll(*id).size(), 3u);
    // Gmail refuses requests here, so other errors may be present. Only a report that files aren't
    // updating would mean the move was taken for a problem.
    for (const auto& error : fixture.state->notifications().notificationCentre().errors()) {
        EXPECT_EQ(error.title.find("aren\u2019t updating"), std::string::npos) << error.title;
    }
}

TEST_F(SmartFolderActionsTest, MovingToTheCurrentFolderKeepsOwningItsFiles) {
    const auto id = create(settingsFor(receipts, folder("Receipts")));
    ASSERT_TRUE(id);
    // A file Corvane wrote for a message that no longer matches: the sync after the move prunes it.
    writeFile(folder("Receipts") / "messages" / "gone.md", "old message");
    const TreeFileRepository written(fixture.state->storage().database()->dbPool());
    written.upsert(TreeFileRecord{*id, "messages/gone.md", "hash", std::nullopt, 1'700'000'000, {}, {}, {}});
    fixture.reload();
    await(actions().relocate(*mappings().fetch(*id), folder("Receipts")));
    EXPECT_FALSE(std::filesystem::exists(folder("Receipts") / "messages" / "gone.md"));
    EXPECT_TRUE(written.fetchAll(*id).empty());
}

TEST_F(SmartFolderActionsTest, RemoveKeepsTheFolderAndRunsOnce) {
    const auto id = create(settingsFor(receipts, folder("Receipts")));
    ASSERT_TRUE(id);
    writeFile(folder("Receipts") / "messages" / "kept.md", "kept");
    fixture.reload();
    // An error about this Smart Folder, posted before the removal. The error list must be empty at
    // the end, so removing a Smart Folder also has to clear what was reported about it.
    fixture.state->notifications().postReport("Broken", std::nullopt, NotificationSubject::smartFolder(*id),
                                              std::nullopt, std::nullopt);
    const auto mapping = *mappings().fetch(*id);
    // Both removals are started before either is awaited, so they overlap as with a double click.
    // The second must end quietly, without an error about a row that is already gone.
    auto first = actions().remove(mapping);
    auto second = actions().remove(mapping);
    await(std::move(second));
    await(std::move(first));
    EXPECT_FALSE(mappings().fetch(*id));
    EXPECT_TRUE(std::filesystem::exists(folder("Receipts") / "messages" / "kept.md"));
    EXPECT_TRUE(fixture.state->notifications().notificationCentre().errors().empty());
    EXPECT_TRUE(fixture.state->smartFolders().removingMappingIds().empty());
}

TEST_F(SmartFolderActionsTest, RevealShowsTheFolderOrSaysItHasNone) {
    const auto withFolder = create(settingsFor(receipts, folder("Receipts")));
    // A Smart Folder can be stored without an output folder. No name is given either, so it is
    // called after its label, which is where "Trips" in the title below comes from.
    const auto without = create(settingsFor(trips));
    ASSERT_TRUE(withFolder && without);
    await(actions().revealInFinder(*mappings().fetch(*withFolder)));
    ASSERT_EQ(fixture.fileManager.revealed.size(), 1u);
    EXPECT_EQ(fixture.fileManager.revealed[0], folder("Receipts"));

    await(actions().revealInFinder(*mappings().fetch(*without)));
    const auto& errors = fixture.state->notifications().notificationCentre().errors();
    // Exactly one error, so the first reveal, of the Smart Folder that has a folder, reported
    // nothing.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].id, "reveal:" + *without);
    EXPECT_EQ(errors[0].title, "Trips has no folder on your computer");
    EXPECT_EQ(errors[0].action, NotificationAction::editSmartFolder(*without));
}

TEST_F(SmartFolderActionsTest, RemoveDownloadsDeletesTheCopiesAndRecordsTheCount) {
    const StoragePaths paths{fixture.root()};
    const MessageRepository messages(fixture.state->storage().database()->dbPool());
    for (const std::string id : {"m1", "m2"}) {
        MessageRecord message{
            "ada@example.com", id,           "t-" + id, 1'700'000'000, std::nullopt, "Hi",        "Bob",
            "bob@example.com", std::nullopt, 10,        true,          false,        std::nullopt};
        messages.upsert(message, {});
        writeFile(paths.blobDirectory("ada@example.com", id) / "raw.eml", "From: bob@example.com\r\n\r\nHi");
    }
    fixture.reload();
    await(actions().removeDownloads());
    for (const std::string id : {"m1", "m2"}) {
        EXPECT_FALSE(std::filesystem::exists(paths.blobDirectory("ada@example.com", id) / "raw.eml"));
    }
    // Deleting the files isn't enough: the message rows must also stop counting as downloaded, or
    // the app would go on looking for copies that are gone.
    EXPECT_TRUE(messages.cachedMessages().empty());
    const auto events =
        ActivityEventRepository(fixture.state->storage().database()->dbPool()).fetchRecent(10);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].message, "Removed downloaded message copies");
    // The number of messages whose copies were removed, m1 and m2, stored as text.
    EXPECT_EQ(events[0].details, "2");
    EXPECT_TRUE(fixture.state->downloads().evictingMappingIds().empty());
}

// Faults of the real database: a trigger refuses every change to the Smart Folders, or a table
// the snapshot reads (and no action writes) is gone for a while.
enum class Fault { write, reload };

// Turns the tasks of create and save, which give an id, into plain ones, so that run() has a
// single return type. The task is taken by value and so lives in this coroutine until it has
// finished.
QCoro::Task<> discarded(QCoro::Task<std::optional<std::string>> task) {
    co_await std::move(task);
}

QCoro::Task<std::optional<std::string>> nothing() {
    co_return std::nullopt;
}

// The triggers belong to the schema, so they stop writes from every connection to this database,
// while reads go on working. SQLite ties a trigger to one kind of statement, hence three of them.
// Calls must alternate between true and false: creating a trigger that exists fails, and so does
// dropping one that doesn't.
void refuseSmartFolderWrites(DatabasePool& pool, bool refuse) {
    pool.withWriter([&](DatabaseConnection& db) {
        if (refuse) {
            db.executeScript("CREATE TRIGGER refuse_insert BEFORE INSERT ON mappings BEGIN "
                             "SELECT RAISE(ABORT, 'database or disk is full'); END;"
                             "CREATE TRIGGER refuse_update BEFORE UPDATE ON mappings BEGIN "
                             "SELECT RAISE(ABORT, 'database or disk is full'); END;"
                             "CREATE TRIGGER refuse_delete BEFORE DELETE ON mappings BEGIN "
                             "SELECT RAISE(ABORT, 'database or disk is full'); END;");
        } else {
            db.executeScript(
                "DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update; DROP TRIGGER refuse_delete;");
        }
    });
}

// Renaming keeps the rows, so undoing it restores everything. In between, a query on the old name
// fails while writes to the Smart Folders still succeed, which separates a failed reload from a
// failed change. The calls must alternate here too.
void breakSnapshotReads(DatabasePool& pool, bool broken) {
    pool.withWriter([&](DatabaseConnection& db) {
        db.execute(broken ? "ALTER TABLE summarize_presets RENAME TO summarize_presets_away"
                          : "ALTER TABLE summarize_presets_away RENAME TO summarize_presets");
    });
}

enum class FailingAction { create, save, relocate, remove, removeDownloads, rename };

struct FailureCase {
    FailingAction action;
    Fault fault;
    std::string title;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.title << (c.fault == Fault::write ? " (write fails)" : " (reload fails)");
}

class SmartFolderActionFailureTest : public SmartFolderActionsTest,
                                     public ::testing::WithParamInterface<FailureCase> {
protected:
    // Starts the action and hands back its task for the caller to await while the fault is in
    // place. Each action is given something that differs from the stored row, such as another
    // folder or the name "Bills", so that it has a change to make. `mapping` is passed on by
    // reference and must outlive the task.
    QCoro::Task<> run(FailingAction action, const MappingRecord& mapping) {
        switch (action) {
        case FailingAction::create:
            return discarded(actions().create(settingsFor(trips, folder("Trips"))));
        case FailingAction::save:
            return discarded(actions().save(settingsFor(receipts, folder("Saved"), "Receipts"), mapping));
        case FailingAction::relocate:
            return actions().relocate(mapping, folder("Moved"));
        case FailingAction::remove:
            return actions().remove(mapping);
        case FailingAction::removeDownloads:
            return actions().removeDownloads();
        case FailingAction::rename:
            return actions().rename(mapping, "Bills");
        }
        // Every enumerator returns above, so this only serves a value outside the enum and gives
        // the function a return on all paths.
        return discarded(nothing());
    }
};

TEST_P(SmartFolderActionFailureTest, ClearsWhatItMarkedAndShowsItsReport) {
    const FailureCase& c = GetParam();
    const auto id = create(settingsFor(receipts, folder("Receipts")));
    ASSERT_TRUE(id);
    // The target folders exist beforehand, so that a missing folder can't be the reason for the
    // failure.
    for (const char* name : {"Trips", "Saved", "Moved"}) {
        std::filesystem::create_directories(folder(name));
    }
    fixture.reload();
    const auto mapping = *mappings().fetch(*id);
    auto& pool = *fixture.state->storage().database()->dbPool();
    // The order matters: the Smart Folder and its record are made while the database works, the
    // fault covers the action alone, and it is lifted before the reload and the reads below, which
    // would fail with it.
    c.fault == Fault::write ? refuseSmartFolderWrites(pool, true) : breakSnapshotReads(pool, true);
    await(run(c.action, mapping));
    c.fault == Fault::write ? refuseSmartFolderWrites(pool, false) : breakSnapshotReads(pool, false);
    fixture.reload();

    EXPECT_TRUE(fixture.state->syncStatus().syncingMappingIds().empty())
        << "passes would skip it until a restart";
    EXPECT_TRUE(fixture.state->smartFolders().creatingLabelKeys().empty());
    EXPECT_TRUE(fixture.state->smartFolders().removingMappingIds().empty());
    EXPECT_TRUE(fixture.state->downloads().evictingMappingIds().empty());
    // Being busy is recorded twice, in the state's set and in the row's status. The stored one
    // survives a restart of the state, so it needs a check of its own.
    for (const auto& stored : mappings().fetchAll()) {
        EXPECT_NE(stored.status, "syncing") << stored.displayName << " would stay busy until a restart";
    }
    // New entries settle for two seconds, then show unless their subject is busy. The settling
    // starts at the rebuild the report queued, which must run before the clock moves: the reload
    // above can end without turning the event loop.
    ASSERT_TRUE(testing::drainQueuedEvents());
    fixture.clock.advance(std::chrono::seconds(3));
    fixture.state->notifications().refreshNotifications();
    const auto& shown = fixture.state->notifications().notifications();
    // Looks for the title among the entries and doesn't demand that it be the only one, since a
    // failed reload can add a report of its own.
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const AppNotification& entry) {
        return entry.title == c.title;
    })) << "the report is recorded but held back";
}

// Counts the entries directly under "messages", without going deeper. A folder that was never
// written to counts as 0 and doesn't make the iterator throw.
std::size_t messageFiles(const std::filesystem::path& folder) {
    const auto messages = folder / "messages";
    return std::filesystem::exists(messages)
               ? std::size_t(std::distance(std::filesystem::directory_iterator(messages), {}))
               : 0;
}

// Once its row is stored, a create, save or move is done: the reload that fails after it is the
// snapshot's failure, and the sync the change asked for still brings the mail and the files.
TEST_F(SmartFolderActionsTest, AChangeWhoseReloadFailsIsStillSynced) {
    fixture.gmail.putMessage(mail("r1", "Label_1"));
    fixture.gmail.putMessage(mail("r2", "Label_1"));
    fixture.gmail.putMessage(mail("t1", "Label_2"));
    auto& pool = *fixture.state->storage().database()->dbPool();
    // The task is an argument, so the action has already run to its first suspension when this
    // starts. The table is taken away before await lets it go on, and put back before the wait for
    // the sync and the file writes.
    const auto withReloadsFailing = [&](QCoro::Task<> action) {
        breakSnapshotReads(pool, true);
        await(std::move(action));
        breakSnapshotReads(pool, false);
        EXPECT_TRUE(waitUntil([&] {
            return fixture.state->syncStatus().syncingMappingIds().empty() &&
                   fixture.state->syncStatus().writingFilesMappingIds().empty();
        }));
        const auto& errors = fixture.state->notifications().notificationCentre().errors();
        // The failed reload may only be reported as a storage error. Any other id would mean that
        // the action blamed itself, although its row was stored.
        EXPECT_TRUE(std::all_of(errors.begin(), errors.end(),
                                [](const AppNotification& error) { return error.id == "storage"; }));
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const AppNotification& error) {
            return error.title == "Couldn\u2019t load your Smart Folders";
        }));
        // Each call needs an empty list to start from, or the check for the load error would pass
        // on the one left by the call before.
        fixture.state->notifications().clearNotificationErrors();
        fixture.reload();
    };
    const std::string id = MappingIdentity::stableId("ada@example.com", "Label_1");
    std::filesystem::create_directories(folder("Receipts"));
    std::filesystem::create_directories(folder("Moved"));

    withReloadsFailing(discarded(actions().create(settingsFor(receipts, folder("Receipts")))));
    ASSERT_TRUE(mappings().fetch(id));
    EXPECT_EQ(mappings().fetch(id)->status, "active");
    EXPECT_EQ(messageFiles(folder("Receipts")), 2u);

    // No folder is given, so the files stay in Receipts. The rule becomes Receipts OR Trips, which
    // adds t1 to r1 and r2 and takes the count from 2 to 3.
    auto widened = settingsFor(receipts, std::nullopt, "Receipts");
    widened.ruleJSON =
        RuleToken::encodedRule({RuleToken(receipts), RuleToken(RuleToken::Op{"OR"}, "OR"), RuleToken(trips)});
    withReloadsFailing(discarded(actions().save(widened, *mappings().fetch(id))));
    EXPECT_EQ(mappings().fetch(id)->status, "active");
    EXPECT_EQ(messageFiles(folder("Receipts")), 3u);

    // The new folder starts empty, so all 3 files have to be written there by the sync that
    // follows the move.
    withReloadsFailing(actions().relocate(*mappings().fetch(id), folder("Moved")));
    EXPECT_EQ(mappings().fetch(id)->outputPath, folder("Moved").string());
    EXPECT_EQ(messageFiles(folder("Moved")), 3u);
}

// The write fault blocks the mappings table, which the other actions change. Removing downloads
// works on the copies, the message rows and the activity log, so it gets the reload fault. A
// failed create has no stored name to show, so its title is the only one of the five write cases
// without "Receipts".
INSTANTIATE_TEST_SUITE_P(
    EveryAction, SmartFolderActionFailureTest,
    ::testing::Values(
        FailureCase{FailingAction::create, Fault::write, "Couldn\u2019t create the Smart Folder"},
        FailureCase{FailingAction::save, Fault::write, "Couldn\u2019t save Receipts"},
        FailureCase{FailingAction::relocate, Fault::write, "Couldn\u2019t move Receipts to that folder"},
        FailureCase{FailingAction::remove, Fault::write, "Couldn\u2019t remove Receipts"},
        FailureCase{FailingAction::removeDownloads, Fault::reload, "Couldn\u2019t remove downloads"},
        FailureCase{FailingAction::rename, Fault::write, "Couldn\u2019t rename Receipts"}));

} // namespace
} // namespace corvane::testing
