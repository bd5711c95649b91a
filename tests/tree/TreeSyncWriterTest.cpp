/*
 * Runs whole writes of a mail folder tree against a database, a real directory and a scripted
 * Gmail, then compares the report, the disk and the stored rows. A typical test adds messages,
 * calls sync to fill the folder, disturbs the files, the rows or the mapping, and calls sync
 * again. The fixture's mapping and outputRoot are shared state that sync reads, so changing them
 * redirects the next write. The manifest rows decide which files the writer owns and may replace
 * or prune; other files belong to the user.
 */
#include "core/base/CancellationError.h"
#include "core/platform/Sha256Hex.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/SummaryRepository.h"
#include "core/tree/TreeLockFiles.h"
#include "core/tree/TreeSyncPlan.h"
#include "tests/tree/TreeWriterFixture.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <future>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::readFile;
using testing::snapshotTree;
using testing::writeFile;

class TreeSyncWriterTest : public testing::TreeWriterTest {};

TEST_F(TreeSyncWriterTest, FirstWriteFillsTheTreeAndAnUnchangedSecondWriteTouchesNothing) {
    addMessage("m1", "t1", "Invoice", 1'700'000'100, {{"bill.pdf", "PDF-1", "1"}});
    addMessage("m2", "t1", "Re: Invoice", 1'700'000'200);
    addMessage("m3", "t2", "Hello", 1'700'000'000);

    std::vector<TreeSyncProgress> progress;
    const auto first = sync([&](const TreeSyncProgress& p) { progress.push_back(p); });
    EXPECT_THAT(first.errors, IsEmpty());
    EXPECT_EQ(first.written.size(), 7u) << "three message files, three .eml files, one attachment";
    // The report lists paths in sorted order, which lets other tests compare it with literal
    // lists.
    EXPECT_TRUE(std::is_sorted(first.written.begin(), first.written.end()));
    EXPECT_THAT(first.drift, IsEmpty());
    EXPECT_EQ(readFile(outputRoot / "attachments" / "t1" / "bill.pdf"), "PDF-1");
    EXPECT_EQ(readFile(outputRoot / pathOf("m3", "eml")), "Subject: Hello\r\n\r\nraw body of m3\r\n");
    // The link starts with ".." because the message file lies in messages/, one level below the
    // output folder.
    EXPECT_THAT(readFile(outputRoot / pathOf("m1")), HasSubstr("../attachments/t1/bill.pdf"));
    EXPECT_EQ(manifest().size(), 7u);
    ASSERT_EQ(refs().size(), 1u);
    EXPECT_EQ(refs()[0].relativePath, "attachments/t1/bill.pdf");
    ASSERT_FALSE(progress.empty());
    // The first progress comes before any work, with the message total as its one field set.
    EXPECT_EQ(progress.front(), (TreeSyncProgress{.totalMessages = 3}));
    EXPECT_EQ(progress.back().messagesDone, 3);
    EXPECT_EQ(progress.back().messagesFetched, 3);
    EXPECT_EQ(progress.back().filesWritten, 7);

    // Taken after the first write and before the second, so any file replaced with equal bytes
    // would still show up as a difference.
    const auto before = snapshotTree(outputRoot);
    const int requests = gmail.requests();
    progress.clear();
    const auto second = sync([&](const TreeSyncProgress& p) { progress.push_back(p); });
    // Comparing with an empty report covers written, modified, pruned, drift and errors at once.
    EXPECT_EQ(second, TreeSyncReport{});
    EXPECT_EQ(gmail.requests(), requests) << "an unchanged folder needs nothing from Gmail";
    EXPECT_EQ(snapshotTree(outputRoot), before) << "same inodes, same modification times";
    // The seven files were looked at on disk even though none was written, so the check isn't
    // skipped for unchanged messages.
    EXPECT_EQ(progress.back().filesChecked, 7);
    EXPECT_EQ(progress.back().messagesFetched, 0);
}

// The second write has to tell apart owned files that were edited or deleted, visible files of the
// user, hidden files, and temporary files of its own.
TEST_F(TreeSyncWriterTest, UserFilesAreKeptAndOwnedFilesRestored) {
    addMessage("m1", "t1", "Invoice", 1'700'000'100);
    addMessage("m2", "t2", "Other", 1'700'000'000);
    sync();
    const auto edited = pathOf("m1");
    const auto deleted = pathOf("m2");
    const auto rendered = readFile(outputRoot / edited);
    writeFile(outputRoot / edited, "my notes");
    fs::remove(outputRoot / deleted);
    writeFile(outputRoot / "notes.txt", "mine");
    writeFile(outputRoot / "messages" / "extra.md", "mine too");
    writeFile(outputRoot / "messages" / ".hidden", "hidden");
    // The leftover sits in a thread folder that no message here uses, so the cleanup must search
    // beyond the folders of current conversations.
    const auto leftover =
        outputRoot / "attachments" / "t9" / ".corvane-0F8E2C4A-1B3D-4E5F-8A9B-0C1D2E3F4A5B.tmp";
    writeFile(leftover, "half a file from a crash");

    const auto report = sync();
    // Which of the two paths comes first depends on their generated names, so the expected list is
    // sorted like the report.
    auto expected = std::vector<std::string>{edited, deleted};
    std::sort(expected.begin(), expected.end());
    // A deleted message file counts as modified just as an edited one does, and both are written
    // again.
    EXPECT_EQ(report.modified, expected);
    EXPECT_EQ(report.written, expected);
    EXPECT_EQ(readFile(outputRoot / edited), rendered) << "an owned file is restored to what was rendered";
    // Drift is what lies in the folder without a row. The hidden file is left out of it and, as
    // checked below, isn't removed either.
    EXPECT_EQ(report.drift, (std::vector<std::string>{"messages/extra.md", "notes.txt"}));
    EXPECT_EQ(readFile(outputRoot / "notes.txt"), "mine");
    EXPECT_TRUE(fs::exists(outputRoot / "messages" / ".hidden"));
    EXPECT_FALSE(fs::exists(leftover)) << "a temporary file left by a crash is cleaned up, not reported";
}

// Without rows the writer can judge a file by its bytes alone. Equal bytes are adopted, a
// different message file is an error, and a different attachment makes the new one take another
// number.
TEST_F(TreeSyncWriterTest, FileWithoutARowIsNeverReplaced) {
    addMessage("m1", "t1", "Kept", 1'700'000'300);
    addMessage("m2", "t2", "Replaced", 1'700'000'200);
    addMessage("m3", "t3", "Attached", 1'700'000'100, {{"doc.pdf", "PDF-3", "1"}});
    sync();
    const auto adopted = pathOf("m1");
    const auto foreign = pathOf("m2");
    const auto foreignEml = pathOf("m2", "eml");
    const auto deleted = pathOf("m3");
    // As after a database reset: the rows are gone, the files stay, and the user changed some.
    TreeFileRepository(db.pool()).deleteForMapping(mapping.id);
    // The references have to go as well, since they also record which path an attachment's content
    // has.
    db.pool()->write([&](DatabaseConnection& c) { TreeAttachmentRefs::deleteAll(c, mapping.id, {}); });
    writeFile(outputRoot / foreign, "the user's own file");
    writeFile(outputRoot / "attachments" / "t3" / "doc.pdf", "the user's document");
    fs::remove(outputRoot / deleted);
    const auto before = snapshotTree(outputRoot);

    const auto report = sync();
    // m3's message file was deleted and is simply written again. Its .eml still has the right
    // bytes, so it gets a row but isn't listed as written.
    EXPECT_EQ(report.written, (std::vector<std::string>{"attachments/t3/doc (2).pdf", deleted}));
    ASSERT_EQ(report.errors.size(), 1u) << ::testing::PrintToString(report.errors);
    // A message file doesn't step aside under a numbered name as an attachment does; the message
    // fails and names the path that blocks it.
    EXPECT_THAT(report.errors[0], HasSubstr("in the way at " + foreign));
    EXPECT_EQ(readFile(outputRoot / foreign), "the user's own file");
    EXPECT_EQ(readFile(outputRoot / "attachments" / "t3" / "doc.pdf"), "the user's document");
    EXPECT_EQ(readFile(outputRoot / "attachments" / "t3" / "doc (2).pdf"), "PDF-3");
    // The snapshot entry is unchanged, so adoption made a row and left the file itself alone.
    EXPECT_EQ(snapshotTree(outputRoot).at(adopted), before.at(adopted));
    EXPECT_TRUE(manifest().contains(adopted)) << "identical bytes are adopted without a write";
    EXPECT_TRUE(manifest().contains(pathOf("m3", "eml")));
    EXPECT_FALSE(manifest().contains(foreign));
    // The .eml of m2 is unchanged on disk yet is listed, because m2 failed and so its row was not
    // made again.
    EXPECT_THAT(report.drift, ElementsAre("attachments/t3/doc.pdf", foreignEml, foreign));
}

// Switching the format leaves the .eml as it is: the new message file is the one thing written and
// the old one the one thing pruned.
TEST_F(TreeSyncWriterTest, FormatSwitchWritesTheNewFormAndPrunesTheOld) {
    addMessage("m1", "t1", "Invoice", 1'700'000'100);
    sync();
    const auto markdown = pathOf("m1");
    mapping.messageFormat = "html";
    std::vector<TreeSyncProgress> progress;
    const auto report = sync([&](const TreeSyncProgress& p) { progress.push_back(p); });
    // Dropping the three characters of ".md" leaves the stem, which doesn't depend on the format.
    const auto html = markdown.substr(0, markdown.size() - 3) + ".html";
    EXPECT_EQ(report.written, std::vector<std::string>{html});
    EXPECT_EQ(report.pruned, std::vector<std::string>{markdown});
    EXPECT_FALSE(fs::exists(outputRoot / markdown));
    EXPECT_THAT(readFile(outputRoot / html), HasSubstr("<!DOCTYPE html>"));
    // Removal is the last phase, so the new form is in place before the old one goes.
    EXPECT_EQ(progress.back().phase, TreeSyncProgress::Phase::removing);
    EXPECT_EQ(progress.back().filesRemoved, 1);

    mapping.includeRawEml = false;
    const auto withoutEml = sync();
    // A plan of this single message gives the same stem as the write did, because no other message
    // competes for the name.
    EXPECT_EQ(
        withoutEml.pruned,
        std::vector<std::string>{"eml/" +
                                 TreeSyncPlan(std::vector{*MessageRepository(db.pool()).fetch(account, "m1")})
                                     .jobsByThread.at("t1")[0]
                                     .stem +
                                 ".eml"});
    EXPECT_FALSE(fs::exists(outputRoot / "eml")) << "an emptied folder goes";
}

// Stored text that names no case: an unknown format writes Markdown, an unknown attachments
// mode extracts nothing, an unknown layout writes no tree at all.
TEST_F(TreeSyncWriterTest, UnknownStoredValuesFollowTheirFallbacks) {
    addMessage("m1", "t1", "Invoice", 1'700'000'100, {{"bill.pdf", "PDF-1", "1"}});
    mapping.messageFormat = "richText";
    // Neither unknown value is an error. The message and its .eml are still written, and the
    // attachment leaves no file, no folder and no reference.
    mapping.attachmentsMode = "sometimes";
    const auto report = sync();
    EXPECT_THAT(report.errors, IsEmpty());
    const auto markdown = pathOf("m1");
    EXPECT_TRUE(markdown.ends_with(".md")) << markdown;
    EXPECT_TRUE(readFile(outputRoot / markdown).starts_with("---\n"));
    EXPECT_FALSE(fs::exists(outputRoot / "attachments"));
    EXPECT_THAT(refs(), IsEmpty());

    mapping.layout = "someFutureLayout";
    // A wrong layout concerns the whole tree and not one message, so it is thrown instead of being
    // added to the report's errors.
    EXPECT_THROW(sync(), TreeLayoutError);
}

TEST_F(TreeSyncWriterTest, FailingMessageKeepsItsFilesAndTheOthersGoOn) {
    addMessage("m1", "t1", "First", 1'700'000'300, {{"a.pdf", "A", "1"}});
    addMessage("m2", "t1", "Second", 1'700'000'200);
    addMessage("m3", "t2", "Third", 1'700'000'100);
    sync();
    // The paths are noted while m1 is still complete, and include its attachment, so that the
    // later check covers everything m1 owns.
    const auto failedFiles =
        std::vector<std::string>{pathOf("m1"), pathOf("m1", "eml"), "attachments/t1/a.pdf"};
    // A summary changes m1's inputs and a new message arrives; m1's fetch now fails.
    SummaryRepository(db.pool()).upsert({account, "m1", "A summary", now, std::nullopt, std::nullopt});
    addMessage("m4", "t1", "Fourth", 1'700'000'250);
    // The failure is felt because the changed summary forces m1 to be rendered again; an unchanged
    // message would not be requested from Gmail.
    gmail.failMessage("m1");

    const auto report = sync();
    const auto stem = TreeSyncPlan(std::vector{*MessageRepository(db.pool()).fetch(account, "m1")})
                          .jobsByThread.at("t1")[0]
                          .stem;
    ASSERT_EQ(report.errors.size(), 1u);
    // Finding the text at position 0 means the error starts with it, so a reader can tell which
    // message failed.
    EXPECT_EQ(report.errors[0].rfind(stem + ": ", 0), 0u) << report.errors[0];
    // m1 produced no files in this write, so its old ones look stale. They must be spared, or one
    // failed request would delete good files.
    EXPECT_THAT(report.pruned, IsEmpty());
    for (const auto& path : failedFiles) {
        EXPECT_TRUE(fs::exists(outputRoot / path)) << path;
    }
    // m2 and m3 are unchanged and add nothing here, although m2 shares its conversation with the
    // failing m1.
    EXPECT_EQ(report.written.size(), 2u) << "the new message's file and .eml";
}

// A message that fails after saving one of its files keeps it owned: it is neither drift nor
// pruned, in the write that failed nor in the next.
TEST_F(TreeSyncWriterTest, FileOfAMessageThatFailedHalfwayStaysOwned) {
    addMessage("m1", "t1", "First", 1'700'000'300);
    addMessage("m2", "t2", "Second", 1'700'000'200);
    // The raw form, needed for the .eml, fails while the full form works, so the message file is
    // already saved when the error comes.
    gmail.failRawMessage("m1");

    // The first round saves the file and then fails. The second finds it already there and fails
    // again, which checks that ownership was stored and not just remembered during one write.
    for (int write = 0; write < 2; ++write) {
        const auto report = sync();
        ASSERT_EQ(report.errors.size(), 1u) << "write " << write;
        EXPECT_THAT(report.drift, IsEmpty()) << "write " << write;
        EXPECT_THAT(report.pruned, IsEmpty()) << "write " << write;
        EXPECT_TRUE(fs::exists(outputRoot / pathOf("m1"))) << "write " << write;
        EXPECT_TRUE(manifest().contains(pathOf("m1"))) << "write " << write;
    }
}

// Every way an owned file can change on disk is found by a write with nothing new to write, and
// the file is written again.
TEST_F(TreeSyncWriterTest, UnchangedWriteFindsEveryChangedOrRemovedOwnedFile) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    };
    const std::vector<Case> cases{
        {"edited", [](const fs::path& file) { writeFile(file, "my notes"); }},
        {"same size, other bytes",
         [](const fs::path& file) {
             // Swapping one byte keeps the size, so a check by size alone would miss it. Choosing
             // between x and y makes sure the byte really changes.
             std::string bytes = readFile(file);
             bytes[0] = bytes[0] == 'x' ? 'y' : 'x';
             writeFile(file, bytes);
         }},
        {"emptied", [](const fs::path& file) { writeFile(file, ""); }},
        {"removed", [](const fs::path& file) { fs::remove(file); }},
    };
    addMessage("m1", "t1", "Invoice", 1'700'000'100);
    sync();
    const auto path = pathOf("m1");
    const auto rendered = readFile(outputRoot / path);
    const int requests = gmail.requests();
    for (const auto& c : cases) {
        // Gives the owner write permission first, so that the case can open the file whatever mode
        // the previous write left it with.
        fs::permissions(outputRoot / path, fs::perms::owner_write, fs::perm_options::add);
        c.change(outputRoot / path);
        const auto report = sync();
        EXPECT_EQ(report.modified, std::vector<std::string>{path}) << c.name;
        EXPECT_EQ(report.written, std::vector<std::string>{path}) << c.name;
        EXPECT_THAT(report.drift, IsEmpty()) << c.name;
        EXPECT_EQ(readFile(outputRoot / path), rendered) << c.name;
        // A quiet write after each case shows that the restored file was recorded properly, and
        // gives the next case a clean start.
        EXPECT_EQ(sync(), TreeSyncReport{}) << c.name << ": the next write finds nothing";
    }
    EXPECT_GT(gmail.requests(), requests) << "a changed file is rendered again";
}

TEST_F(TreeSyncWriterTest, AStoppedWritePrunesNothingAndTheNextOneMatchesACleanWrite) {
    addMessage("gone", "g1", "Gone", 1'600'000'000, {{"old.pdf", "OLD", "1"}});
    sync();
    const auto staleFiles = manifest();
    // With its row gone, the files of this message are stale, and the next completed write should
    // prune them.
    db.pool()->write([&](DatabaseConnection& c) {
        c.execute("DELETE FROM messages WHERE account_id = ? AND message_id = ?", {account, "gone"});
    });
    // Thirty conversations leave plenty of work when the stop comes at the third message.
    for (int i = 0; i < 30; ++i) {
        addMessage("m" + std::to_string(i), "t" + std::to_string(i), "S" + std::to_string(i),
                   1'700'000'000 + i, {{"a.pdf", "A" + std::to_string(i), "1"}});
    }

    std::stop_source stop;
    // The stop is asked for from inside the progress callback, so it falls at a known point. The
    // write ends with an exception, and the caller gets no report of a half-finished run.
    EXPECT_THROW(writer().sync(
                     mapping, outputRoot, now,
                     [&](const TreeSyncProgress& p) {
                         if (p.messagesDone == 3) {
                             stop.request_stop();
                         }
                     },
                     stop.get_token()),
                 CancellationError);
    // Messages not reached before the stop can't be told from stale ones, so nothing may be
    // pruned. File and row must both survive, or the next write would take the file for the
    // user's.
    for (const auto& [path, row] : staleFiles) {
        EXPECT_TRUE(fs::exists(outputRoot / path)) << path << " was pruned by a stopped write";
        EXPECT_TRUE(manifest().contains(path)) << path;
    }

    const auto completed = sync();
    EXPECT_THAT(completed.errors, IsEmpty());
    std::vector<std::string> stalePaths;
    for (const auto& [path, row] : staleFiles) {
        stalePaths.push_back(path);
    }
    // The old manifest is walked in its own order, which has to match the sorted order of the
    // report.
    EXPECT_EQ(completed.pruned, stalePaths);

    MappingRecord clean = mapping;
    // The comparison folder needs its own id as well as its own path, because manifest rows are
    // kept per mapping and the two would otherwise overwrite each other.
    clean.id = clean.providerItemId = "map-clean";
    const auto cleanRoot = db.directory.path() / "Mail" / "Clean";
    clean.outputPath = cleanRoot.string();
    MappingRepository(db.pool()).upsert(clean);
    writer().sync(clean, cleanRoot, now);
    // Reads file contents instead of comparing snapshots, since two separate folders can't share
    // inodes or modification times.
    const auto contents = [](const fs::path& root) {
        std::map<std::string, std::string> files;
        for (const auto& [path, identity] : snapshotTree(root)) {
            files[path] = readFile(root / path);
        }
        return files;
    };
    EXPECT_EQ(contents(outputRoot), contents(cleanRoot));

    // A stop that comes as the last message is merged still ends the write before its removals.
    const auto m0Files = std::vector<std::string>{pathOf("m0"), pathOf("m0", "eml"), "attachments/t0/a.pdf"};
    // Now m0's files are stale, so this write would have something to remove if it got as far as
    // its removals.
    db.pool()->write([&](DatabaseConnection& c) {
        c.execute("DELETE FROM messages WHERE account_id = ? AND message_id = ?", {account, "m0"});
    });
    // A stop source can't be reset once a stop was requested, so the second run needs a fresh one.
    std::stop_source late;
    EXPECT_THROW(writer().sync(
                     mapping, outputRoot, now,
                     [&](const TreeSyncProgress& p) {
                         if (p.messagesDone == p.totalMessages) {
                             late.request_stop();
                         }
                     },
                     late.get_token()),
                 CancellationError);
    for (const auto& path : m0Files) {
        EXPECT_TRUE(fs::exists(outputRoot / path)) << path;
    }
}

TEST_F(TreeSyncWriterTest, DeletedEmlComesBackFromTheCacheWithoutGmail) {
    addMessage("m1", "t1", "Invoice", 1'700'000'100);
    sync();
    const auto eml = pathOf("m1", "eml");
    fs::remove(outputRoot / eml);
    // Both counters are noted after the first write, which had to fetch the message, so that any
    // later call shows as a difference.
    const int raw = gmail.rawMessageCalls();
    const int full = gmail.fullMessageCalls();

    const auto report = sync();
    EXPECT_EQ(report.written, std::vector<std::string>{eml});
    // Unlike a deleted message file, a missing .eml is written back without being counted as
    // modified.
    EXPECT_THAT(report.modified, IsEmpty());
    EXPECT_EQ(gmail.rawMessageCalls(), raw);
    EXPECT_EQ(gmail.fullMessageCalls(), full);
    EXPECT_EQ(readFile(outputRoot / eml), "Subject: Invoice\r\n\r\nraw body of m1\r\n");
}

// Four attachments need just two files. Equal content within a conversation shares one file, even
// across messages and under another name, and different content under a taken name is numbered.
TEST_F(TreeSyncWriterTest, IdenticalAttachmentsShareAFileAndSameNamesAreNumbered) {
    addMessage("m1", "t1", "One", 1'700'000'200,
               {{"scan.pdf", "SAME", "1"}, {"scan.pdf", "SAME", "2"}, {"scan.pdf", "OTHER", std::nullopt}});
    addMessage("m2", "t1", "Two", 1'700'000'100, {{"copy.pdf", "SAME", "1"}});
    const auto report = sync();
    EXPECT_THAT(report.errors, IsEmpty());
    std::map<std::string, std::string> pathByKey;
    // The part key tells apart attachments of one message. The third has no part id, so its key is
    // built from its position counted from zero, giving "#2".
    for (const auto& ref : refs()) {
        pathByKey[ref.messageId + ":" + ref.partKey] = ref.relativePath;
    }
    // m2's attachment is called copy.pdf but has the content of scan.pdf, so it refers to the file
    // already there and no copy.pdf is made.
    EXPECT_EQ(pathByKey, (std::map<std::string, std::string>{{"m1:1", "attachments/t1/scan.pdf"},
                                                             {"m1:2", "attachments/t1/scan.pdf"},
                                                             {"m1:#2", "attachments/t1/scan (2).pdf"},
                                                             {"m2:1", "attachments/t1/scan.pdf"}}));
    EXPECT_EQ(readFile(outputRoot / "attachments/t1/scan (2).pdf"), "OTHER");

    // Metadata only: the references go, and with them the files.
    mapping.attachmentsMode = "metadataOnly";
    const auto pruned = sync();
    // A space sorts before a dot, so "scan (2).pdf" comes ahead of "scan.pdf" in the list.
    EXPECT_EQ(pruned.pruned,
              (std::vector<std::string>{"attachments/t1/scan (2).pdf", "attachments/t1/scan.pdf"}));
    EXPECT_FALSE(fs::exists(outputRoot / "attachments"));
}

TEST_F(TreeSyncWriterTest, ManifestPathsNeverReachOutsideTheFolder) {
    addMessage("m1", "t1", "Invoice", 1'700'000'100, {{"a.pdf", "A", "1"}});
    writeFile(db.directory.path() / "Mail" / "outside.txt", "outside");
    writeFile(db.directory.path() / "Mail" / "victim.pdf", "victim");
    fs::create_directories(outputRoot / "attachments");
    // The link gives a way out of the folder with no ".." in the path, so checking the text of a
    // path isn't enough.
    fs::create_directory_symlink(db.directory.path() / "Mail", outputRoot / "attachments" / "linked");
    const TreeFileRepository files(db.pool());
    // Three ways out: straight to the parent, up again after entering a real folder, and through
    // the link.
    for (const char* path :
         {"../outside.txt", "messages/../../outside.txt", "attachments/linked/outside.txt"}) {
        // The stored hash matches what the outside file really holds, so the file can't be spared
        // merely because its content looks changed.
        files.upsert({mapping.id, path, sha256Hex("outside"), std::nullopt, 1, {}, {}, {}});
    }
    // A reference that claims the attachment lives outside.
    db.pool()->write([&](DatabaseConnection& c) {
        // The hash is that of the real attachment, so a writer that took this path as it stands
        // would reuse it and leave the attachment outside the folder.
        TreeAttachmentRefs::replaceAll(c, mapping.id, "m1",
                                       {{mapping.id, "m1", "t1", "1", sha256Hex("A"), "../../victim.pdf"}});
    });

    const auto report = sync();
    EXPECT_THAT(report.errors, IsEmpty()) << "a bad stored path is dropped, not written through";
    EXPECT_EQ(readFile(outputRoot / "attachments" / "t1" / "a.pdf"), "A");
    EXPECT_EQ(readFile(db.directory.path() / "Mail" / "outside.txt"), "outside");
    EXPECT_EQ(readFile(db.directory.path() / "Mail" / "victim.pdf"), "victim");
    EXPECT_TRUE(fs::is_symlink(outputRoot / "attachments" / "linked"));
    // The bad rows are reported as pruned because they are dropped from the manifest, while the
    // files they pointed at stay, as checked above.
    EXPECT_THAT(report.pruned, ElementsAre("../outside.txt", "attachments/linked/outside.txt",
                                           "messages/../../outside.txt"));
    for (const auto& [path, row] : manifest()) {
        EXPECT_EQ(path.find(".."), std::string::npos) << path;
    }
    // The walk doesn't enter linked directories by default, so "linked" is seen as an entry and
    // its target isn't visited through it.
    for (const auto& entry : fs::recursive_directory_iterator(db.directory.path() / "Mail")) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            // Relative to the output folder, a path that starts with ".." lies outside it.
            // Outside, just the two files planted at the start are allowed.
            const auto relative = entry.path().lexically_relative(outputRoot).string();
            EXPECT_TRUE(!relative.starts_with("..") || entry.path().filename() == "outside.txt" ||
                        entry.path().filename() == "victim.pdf")
                << entry.path();
        }
    }
}

TEST_F(TreeSyncWriterTest, LinkedTopFolderIsRefusedNotWrittenThrough) {
    addMessage("m1", "t1", "Invoice", 1'700'000'100);
    fs::create_directories(db.directory.path() / "elsewhere");
    fs::create_directories(outputRoot);
    // The link stands exactly where message files go, so each write below messages/ would end up
    // in the other directory.
    fs::create_directory_symlink(db.directory.path() / "elsewhere", outputRoot / "messages");
    const auto report = sync();
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_THAT(report.errors[0], HasSubstr("“messages” in the output folder is not a real folder"));
    // An empty target shows that the refusal came before any file or temporary file was created
    // through the link.
    EXPECT_TRUE(fs::is_empty(db.directory.path() / "elsewhere"));
}

TEST_F(TreeSyncWriterTest, HostileNamesStayInsideTheFolder) {
    // A hundred characters of three bytes make 300 bytes, over the 255 a file name may have, so
    // subject, sender and attachment name must all be shortened.
    const std::string cjk = [] {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "\xE6\xBC\xA2";
        return text;
    }();
    addMessage("../../escape", "../t", "../../etc/passwd", 1'700'000'500, {{"../../evil.pdf", "E1", "1"}});
    // The explicit lengths keep the zero bytes, at which a plain literal would end. The subject is
    // split after \x01 because the c of "control" would otherwise be read as another hex digit.
    addMessage("m/2", std::string("t\0x", 3),
               std::string("nul\0and\x01"
                           "control",
                           15),
               1'700'000'400, {{std::string("a\0b.pdf", 7), "E2", "1"}});
    addMessage("m3", "t3", cjk, 1'700'000'300, {{cjk + ".pdf", "E3", "1"}}, cjk);
    // Names made of dots mean the current or parent folder, or nothing usable, so they must be
    // replaced before they become part of a path.
    addMessage("...", "..", "...", 1'700'000'200, {{"..", "E4", "1"}, {"...", "E5", "2"}});

    const auto report = sync();
    EXPECT_THAT(report.errors, IsEmpty());
    // Four messages with two files each, and five attachments.
    EXPECT_EQ(report.written.size(), 4u * 2 + 5);
    // The walk covers the whole temporary directory. An entry may be in the output folder, in the
    // storage folder, or be the parent of the output folder; anything else has escaped.
    for (const auto& entry : fs::recursive_directory_iterator(db.directory.path())) {
        const auto relative = entry.path().lexically_relative(outputRoot).string();
        const bool inStorage = !entry.path().lexically_relative(db.paths.root).string().starts_with("..");
        EXPECT_TRUE(!relative.starts_with("..") || inStorage || entry.path() == outputRoot.parent_path())
            << entry.path();
        EXPECT_LE(entry.path().filename().string().size(), 255u);
    }
    // Reported paths must exist under the output folder exactly as reported, so the report can't
    // show a name that differs from the one on disk.
    for (const auto& path : report.written) {
        EXPECT_TRUE(fs::is_regular_file(outputRoot / path)) << path;
    }
}

// Two attachments sharing a name of the longest length a file may have: the second one's
// numbered name gives way in its stem and keeps its extension, and both are written (the
// number once made a name the file system refused on every sync).
TEST_F(TreeSyncWriterTest, NameAtTheLengthLimitIsNumberedWithinIt) {
    std::string stem;
    for (int i = 0; i < 83; ++i)
        stem += "\xE6\xBC\xA2";
    const std::string longName = stem + ".pdf";
    // 83 characters of three bytes and ".pdf" make 253 bytes. The name fits as it is, but four
    // more for " (2)" would make 257.
    ASSERT_EQ(longName.size(), 253u);
    addMessage("m1", "t1", "Newer", 1'700'000'300, {{longName, "FIRST", "1"}});
    addMessage("m2", "t1", "Older", 1'700'000'200, {{longName, "SECOND", "1"}});
    addMessage("m3", "t2", "Elsewhere", 1'700'000'100);

    const auto report = sync();
    EXPECT_TRUE(report.errors.empty()) << ::testing::PrintToString(report.errors);
    EXPECT_EQ(readFile(outputRoot / "attachments" / "t1" / longName), "FIRST");
    // The number and extension take 8 of 255 bytes, leaving 247 for the stem. That holds 82 whole
    // characters, 246 bytes, and the last character goes entirely.
    const std::string numbered = stem.substr(0, 3 * 82) + " (2).pdf";
    EXPECT_EQ(readFile(outputRoot / "attachments" / "t1" / numbered), "SECOND");
    EXPECT_TRUE(fs::exists(outputRoot / pathOf("m1")));
    EXPECT_TRUE(fs::exists(outputRoot / pathOf("m2")));
    EXPECT_TRUE(fs::exists(outputRoot / pathOf("m3")));
}

TEST_F(TreeSyncWriterTest, UserFileWhereTheThreadFolderBelongsFailsOnlyThatThread) {
    // A plain file now has the name of the folder for t1's attachments, so that folder can't be
    // created without destroying the user's file.
    writeFile(outputRoot / "attachments" / "t1", "the user's file");
    addMessage("m1", "t1", "Newer", 1'700'000'300, {{"a.pdf", "FIRST", "1"}});
    addMessage("m2", "t1", "Older", 1'700'000'200, {{"a.pdf", "SECOND", "1"}});
    addMessage("m3", "t2", "Elsewhere", 1'700'000'100, {{"a.pdf", "THIRD", "1"}});

    const auto report = sync();
    // Both messages of t1 need the blocked folder and report it separately, while t2 has its own
    // folder and isn't affected.
    ASSERT_EQ(report.errors.size(), 2u) << ::testing::PrintToString(report.errors);
    for (const auto& error : report.errors) {
        EXPECT_THAT(error, HasSubstr("“attachments/t1” in the output folder is not a real folder"));
    }
    EXPECT_EQ(readFile(outputRoot / "attachments" / "t1"), "the user's file");
    EXPECT_EQ(readFile(outputRoot / "attachments" / "t2" / "a.pdf"), "THIRD");
    EXPECT_TRUE(fs::exists(outputRoot / pathOf("m3")));
}

TEST_F(TreeSyncWriterTest, TwelveConversationsAtMostAreInFlight) {
    for (int i = 0; i < 20; ++i) {
        addMessage("m" + std::to_string(i), "t" + std::to_string(i), "S" + std::to_string(i),
                   1'700'000'000 + i);
    }
    // Requests are held back so that twelve really overlap. Without this, quick answers could
    // finish before the limit is reached, and the exact count below would depend on timing.
    gmail.holdUntilInFlight(12, 20);
    const auto report = sync();
    EXPECT_THAT(report.errors, IsEmpty());
    EXPECT_EQ(gmail.maximumInFlight(), 12);
}

TEST_F(TreeSyncWriterTest, LockHeldByAnotherProcessStopsTheWriteBeforeAnyFile) {
    addMessage("m1", "t1", "Invoice", 1'700'000'100);
    // No write has run yet, so the folder for lock files has to be made before the test can open
    // one there.
    fs::create_directories(db.paths.locksURL());
    const auto lockPath = db.paths.locksURL() / treeLockName(mapping.id);
    // Another open file description holds the lock, exactly as another process would.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_THROW(sync(), TreeSyncLockError);
    // Even the output folder is missing, so the lock is taken before anything is created.
    EXPECT_FALSE(fs::exists(outputRoot));
    ::close(fd);
    // Closing the descriptor released the lock, and the same write now succeeds with a message
    // file and its .eml.
    EXPECT_EQ(sync().written.size(), 2u);
}

TEST_F(TreeSyncWriterTest, AWriteRunningWhileItsSmartFolderMovesLeavesNoClaimOnTheNewFolder) {
    addMessage("m1", "t1", "Invoice", 1'700'000'100, {{"bill.pdf", "PDF-1", "1"}});
    const fs::path movedRoot = db.directory.path() / "Mail" / "Moved";
    MappingRecord moved = mapping;
    moved.outputPath = movedRoot.string();

    // The write holds at its first progress, before any file, until the Smart Folder has moved.
    std::promise<void> holding;
    std::promise<void> release;
    auto released = release.get_future();
    // The callback runs many times, but a promise may be fulfilled just once; a second set_value
    // would throw. The flag makes the first call alone signal and wait.
    bool held = false;
    auto writing = std::async(std::launch::async, [&] {
        return sync([&](const TreeSyncProgress&) {
            if (!held) {
                held = true;
                holding.set_value();
                released.wait();
            }
        });
    });
    // The order matters: wait until the write is holding, move the Smart Folder, then let the
    // write go on. Moving it earlier would test a write that starts late, not one already running.
    holding.get_future().wait();
    TreeFileRepository(db.pool()).storeInNewFolder(moved);
    release.set_value();
    const auto old = writing.get();
    ASSERT_EQ(old.written.size(), 3u) << "the write went on in the old folder";
    // The running write must not store its rows, because they would now be read as claims on files
    // in the new folder.
    EXPECT_THAT(manifest(), IsEmpty());
    EXPECT_THAT(refs(), IsEmpty());

    // The user's own files at the same paths in the new folder outlive its first write there.
    for (const auto& path : old.written) {
        // The texts differ from what would be rendered. Had rows been left behind, these files
        // would look like owned ones that were edited, and the write would restore them over the
        // user's.
        writeFile(movedRoot / path, "the user's " + path);
    }
    // Mapping and output folder are switched together, because sync passes both to the writer.
    mapping = moved;
    outputRoot = movedRoot;
    sync();
    for (const auto& path : old.written) {
        EXPECT_EQ(readFile(movedRoot / path), "the user's " + path);
    }
}

// A pass lists the Smart Folders and writes them later. One removed since (its account and mail
// with it) or moved to another folder, and written there, is left as it is: the late write
// writes and prunes no file, and keeps the record of what the new folder holds.
TEST_F(TreeSyncWriterTest, ALateWriteOfASmartFolderRemovedOrMovedSinceTouchesNothing) {
    // Keeps the mapping as it was listed, since the late write has to run with these old values.
    const MappingRecord listed = mapping;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"removed",
         [&] {
             db.pool()->write([&](DatabaseConnection& c) {
                 MappingRepository::removeAccount(c, account);
                 AccountRepository::remove(c, account);
             });
         }},
        {"moved",
         [&] {
             MappingRecord moved = listed;
             moved.outputPath = (db.directory.path() / "Mail" / "Elsewhere").string();
             // The move is stored and the new folder is written too, so the manifest now describes
             // files there. The late write must not mistake those rows for its own.
             TreeFileRepository(db.pool()).storeInNewFolder(moved);
             writer().sync(moved, *moved.outputPath, now);
         }},
    };
    for (const auto& [name, change] : cases) {
        // The first case deletes the account with its mail, so each round sets up account,
        // mapping, folder, rows and messages again and doesn't depend on the one before.
        AccountRepository(db.pool()).upsert(
            AccountRecord{account, "ann@example.com", "token-ref", std::nullopt, 1, 1, std::nullopt});
        mapping = listed;
        saveMapping();
        fs::remove_all(outputRoot);
        TreeFileRepository(db.pool()).deleteForMapping(mapping.id);
        addMessage("m1", "t1", "Invoice", 1'700'000'100, {{"bill.pdf", "PDF-1", "1"}});
        addMessage("m2", "t2", "Hello", 1'700'000'000);
        sync();
        const auto before = snapshotTree(outputRoot);
        // Two message files, two .eml files and one attachment. An empty folder would let the
        // later comparison pass without proving anything.
        ASSERT_EQ(before.size(), 5u) << name;

        change();
        // Read after the change, so it holds what removing or moving left behind, and the late
        // write is measured against that.
        const auto recorded = manifest();
        // The fixture's mapping still names the old folder here, which is what makes this write a
        // late one.
        const auto report = sync();
        EXPECT_EQ(report, TreeSyncReport{}) << name;
        EXPECT_EQ(snapshotTree(outputRoot), before) << name;
        EXPECT_EQ(manifest(), recorded) << name;
    }
}

// The user moved the output folder and points the Smart Folder at it: the files that arrived
// byte for byte stay its own, with no message fetched again (Gmail is out of reach here); one the
// user changed on the way is theirs now and is never replaced.
TEST_F(TreeSyncWriterTest, PointedAtItsMovedFolderASmartFolderKeepsTheFilesThatArrivedIntact) {
    addMessage("m1", "t1", "Invoice", 1'700'000'100, {{"bill.pdf", "PDF-1", "1"}});
    addMessage("m2", "t2", "Hello", 1'700'000'000);
    ASSERT_EQ(sync().written.size(), 5u);
    const auto changed = pathOf("m2", "eml");
    const fs::path movedRoot = db.directory.path() / "Mail" / "Moved";
    // The files are moved before the new path is stored, because storing it looks at what is in
    // the new folder to decide which rows to keep.
    fs::rename(outputRoot, movedRoot);
    writeFile(movedRoot / changed, "the user's notes");

    MappingRecord moved = mapping;
    moved.outputPath = movedRoot.string();
    TreeFileRepository(db.pool()).storeInNewFolder(moved);
    // Of the five rows, the one for the changed file is dropped, as its bytes no longer match.
    EXPECT_EQ(manifest().size(), 4u);
    EXPECT_FALSE(manifest().contains(changed));
    EXPECT_EQ(refs().size(), 1u) << "the attachment arrived with its message";

    // Any attempt to fetch either message now turns into an error, so the error count shows which
    // messages the write needed from Gmail.
    gmail.failMessage("m1");
    gmail.failMessage("m2");
    mapping = moved;
    outputRoot = movedRoot;
    const auto report = sync();
    EXPECT_THAT(report.written, IsEmpty());
    EXPECT_THAT(report.pruned, IsEmpty());
    // Without a row, the changed .eml counts as the user's file and is reported as drift instead
    // of as modified.
    EXPECT_THAT(report.drift, ElementsAre(changed));
    ASSERT_EQ(report.errors.size(), 1u) << "only the changed file needs Gmail";
    EXPECT_THAT(report.errors[0], HasSubstr("[m2]"));
    EXPECT_EQ(readFile(movedRoot / changed), "the user's notes");
}

TEST_F(TreeSyncWriterTest, OutputFolderThatIsAFileFailsAndReleasesTheLocks) {
    addMessage("m1", "t1", "Invoice", 1'700'000'100);
    writeFile(outputRoot, "a file");
    // An unusable output folder stops the whole write, so it is thrown and not collected as the
    // error of a message.
    EXPECT_THROW(sync(), fs::filesystem_error);
    fs::remove(outputRoot);
    // A lock still held after the exception would make this second call throw instead of writing
    // its two files.
    EXPECT_EQ(sync().written.size(), 2u) << "the locks were released";
}

TEST_F(TreeSyncWriterTest, StorageRootAsOutputFolderLeavesStorageFilesAlone) {
    addMessage("m1", "t1", "Invoice", 1'700'000'100);
    // Puts the tree in the same folder as the database, so the writer finds storage files beside
    // its own.
    outputRoot = db.paths.root;
    const auto report = sync();
    EXPECT_THAT(report.errors, IsEmpty());
    // The database file has no row in the manifest, so it is listed as a file of the user and
    // isn't up for removal.
    EXPECT_THAT(report.drift, ::testing::Contains("metadata.sqlite"));
    EXPECT_EQ(manifest().size(), 2u);
    // A second write looks at the same files with its rows already in place and must still remove
    // none of them.
    EXPECT_EQ(sync().pruned.size(), 0u);
}

} // namespace
} // namespace corvane
