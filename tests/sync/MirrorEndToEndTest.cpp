// The mirror end to end: a label's files follow its history, a fallback listing and kills and
// stops at chosen moments.
#include "core/base/CancellationError.h"
#include "core/gmail/GmailMessageRecords.h"
#include "core/platform/Sha256Hex.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/MessageRepository.h"
#include "core/sync/SyncLoop.h"
#include "core/tree/TreeFileRepository.h"
#include "tests/sync/MirrorFixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <future>
#include <thread>

extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::mail;
using testing::readFile;
using testing::storedRows;
using testing::treeContents;

struct FileIdentity {
    ino_t inode;
    std::int64_t modifiedNs;
    bool operator==(const FileIdentity&) const = default;
};

// One history pass of the account in a process of its own, which the test may kill at any moment.
class PassProcess {
public:
    PassProcess(const std::string& databasePath, const std::string& gmailBaseURL) {
        std::vector<std::string> arguments{CORVANE_SYNC_PASS_HELPER, databasePath, gmailBaseURL, "acct"};
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start the sync pass helper");
        }
    }
    PassProcess(const PassProcess&) = delete;
    PassProcess& operator=(const PassProcess&) = delete;
    ~PassProcess() { kill(); }

    // Waits for it to end; its exit code, or -1 when a signal ended it.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // SIGKILL unless it has ended by itself; true when it was still running.
    bool kill() {
        if (pid_ <= 0) {
            return false;
        }
        int status = 0;
        const bool running = ::waitpid(pid_, &status, WNOHANG) == 0;
        if (running) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return running;
    }

private:
    pid_t pid_ = -1;
};

class MirrorEndToEndTest : public testing::MirrorFixture {
protected:
    std::map<std::string, FileIdentity> filesOnDisk() const {
        std::map<std::string, FileIdentity> files;
        for (const auto& entry : fs::recursive_directory_iterator(output)) {
            if (!entry.is_regular_file()) {
                continue;
            }
            struct stat info{};
            EXPECT_EQ(::stat(entry.path().c_str(), &info), 0);
            files[fs::relative(entry.path(), output).string()] = {
                info.st_ino, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec};
        }
        return files;
    }

    std::vector<std::string> paths(const std::string& folder, const std::string& containing = "") const {
        std::vector<std::string> found;
        for (const auto& [path, identity] : filesOnDisk()) {
            if (path.rfind(folder + "/", 0) == 0 && path.find(containing) != std::string::npos) {
                found.push_back(path);
            }
        }
        return found;
    }

    void expectManifestMatchesDisk() const {
        const auto manifest = TreeFileRepository(storage.pool()).fetchAll("work");
        for (const auto& [path, row] : manifest) {
            const fs::path file = output / path;
            ASSERT_TRUE(fs::exists(file)) << path;
            EXPECT_EQ(row.contentHash, sha256Hex(readFile(file))) << path;
            EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none)
                << path << " is writable";
        }
    }
};

TEST_F(MirrorEndToEndTest, MirrorsALabelAndFollowsItsHistory) {
    // Pass 1: no cursor, so a full listing, then every file of the three messages.
    const std::string cursorBefore = gmailServer.historyId();
    const TreeSyncReport first = pass();
    EXPECT_TRUE(first.errors.empty()) << first.errors.front();
    EXPECT_EQ(paths("messages").size(), 3u);
    EXPECT_EQ(paths("eml").size(), 3u);
    EXPECT_EQ(paths("messages", "[m1].md").size(), 1u);
    EXPECT_EQ(paths("eml", "[m1].eml").size(), 1u);
    EXPECT_EQ(paths("attachments/t1"), (std::vector<std::string>{"attachments/t1/notes.txt"}));
    EXPECT_EQ(paths("attachments/t2"), (std::vector<std::string>{"attachments/t2/plan.pdf"}));
    EXPECT_TRUE(paths("messages", "[m4]").empty()) << "m4 is not under the label";
    EXPECT_TRUE(paths("messages", "[m7]").empty());
    EXPECT_EQ(readFile(output / "attachments/t1/notes.txt"), "hello");
    EXPECT_EQ(readFile(output / paths("eml", "[m1].eml").front()),
              mail("m1", "t1", {"Label_Work", "INBOX"}, 1, {{"att-1", "notes.txt", "text/plain", "hello"}})
                  .rfc822());
    expectManifestMatchesDisk();
    EXPECT_EQ(AccountRepository(storage.pool()).fetch("acct")->lastHistoryId, cursorBefore);

    // Pass 2: a deletion, a removed label, a new message, and a file of the user's own; and two
    // conversations entering the Smart Folder whose other messages the delta does not bring: one
    // through a relabelled message, one through a reply.
    gmailServer.deleteMessage("m2");
    gmailServer.removeLabel("m3", "Label_Work");
    gmailServer.putMessage(mail("m5", "t4", {"Label_Work"}, 5));
    gmailServer.applyLabel("m8", "Label_Work");
    gmailServer.putMessage(mail("m10", "t7", {"Label_Work"}, 10));
    {
        std::ofstream(output / "messages" / "my notes.txt") << "mine";
    }
    clock.advance(std::chrono::minutes{1});
    const TreeSyncReport second = pass();
    EXPECT_TRUE(second.errors.empty());
    EXPECT_TRUE(paths("messages", "[m2]").empty());
    EXPECT_TRUE(paths("eml", "[m2]").empty());
    EXPECT_TRUE(paths("messages", "[m3]").empty());
    EXPECT_TRUE(paths("attachments/t2").empty());
    EXPECT_EQ(paths("messages", "[m5].md").size(), 1u);
    EXPECT_EQ(readFile(output / "messages" / "my notes.txt"), "mine");
    EXPECT_EQ(second.drift, (std::vector<std::string>{"messages/my notes.txt"}));
    expectManifestMatchesDisk();
    EXPECT_EQ(AccountRepository(storage.pool()).fetch("acct")->lastHistoryId, gmailServer.historyId());
    for (const char* id : {"m7", "m8", "m9", "m10"}) {
        EXPECT_EQ(paths("messages", std::string("[") + id + "].md").size(), 1u) << id;
    }
    EXPECT_EQ(readFile(output / "attachments/t6/draft.txt"), "draft");
    auto afterDelta = treeContents(output);
    afterDelta.erase("messages/my notes.txt");
    EXPECT_EQ(afterDelta, freshFullSyncTree()) << "a delta must leave the tree a full sync gives";

    // Pass 3: nothing changed: one history request and the label list, no file touched.
    const auto before = filesOnDisk();
    gmailServer.clearCounts();
    clock.advance(std::chrono::minutes{1});
    const TreeSyncReport third = pass();
    EXPECT_EQ(gmailServer.requestCount("history"), 1u);
    EXPECT_EQ(gmailServer.requestCount("labels"), 1u);
    EXPECT_EQ(gmailServer.totalRequests(), 2u);
    EXPECT_TRUE(third.written.empty());
    EXPECT_EQ(filesOnDisk(), before);

    // Pass 4: the cursor has expired: a full resync yields the same tree and rewrites nothing.
    gmailServer.expireHistory();
    gmailServer.putMessage(mail("m6", "t5", {"INBOX"}, 6)); // moves the cursor past the stored one
    gmailServer.clearCounts();
    clock.advance(std::chrono::minutes{1});
    const TreeSyncReport fourth = pass();
    EXPECT_GE(gmailServer.requestCount("messages.list"), 1u);
    EXPECT_TRUE(fourth.written.empty());
    EXPECT_EQ(filesOnDisk(), before);
    EXPECT_EQ(AccountRepository(storage.pool()).fetch("acct")->lastHistoryId, gmailServer.historyId());
}

TEST_F(MirrorEndToEndTest, AFallbackListingAfterExpiredHistoryEndsWithTheTreeOfAFreshFullSync) {
    gmailServer.putMessage(mail("m11", "t1", {"Label_Work", "INBOX"}, 11));
    ASSERT_TRUE(pass().errors.empty());
    ASSERT_EQ(paths("messages", "[m11].md").size(), 1u);

    // Deleted in Gmail while the history we could ask for had expired; its sibling keeps the
    // conversation in the Smart Folder and its other label would keep its row.
    gmailServer.deleteMessage("m11");
    gmailServer.expireHistory();
    gmailServer.putMessage(mail("m6", "t5", {"INBOX"}, 6)); // moves the cursor past the stored one
    gmailServer.clearCounts();
    clock.advance(std::chrono::minutes{1});
    const TreeSyncReport second = pass();
    EXPECT_TRUE(second.errors.empty());
    EXPECT_GE(gmailServer.requestCount("messages.list"), 1u) << "the expired history falls back to a listing";

    EXPECT_TRUE(paths("messages", "[m11]").empty());
    EXPECT_TRUE(paths("eml", "[m11]").empty());
    EXPECT_EQ(treeContents(output), freshFullSyncTree());
    EXPECT_EQ(storedRows(*storage.pool()), freshFullSyncRows());
    expectManifestMatchesDisk();
    EXPECT_EQ(AccountRepository(storage.pool()).fetch("acct")->lastHistoryId, gmailServer.historyId());
}

TEST_F(MirrorEndToEndTest, APassKilledWhileStoringALargeConversationRecoversToAFreshFullSync) {
    // A long conversation outside the Smart Folder, brought in by one relabelled message.
    constexpr int conversationSize = 600;
    for (int i = 0; i < conversationSize; ++i) {
        gmailServer.putMessage(mail("b" + std::to_string(i), "tb", {"INBOX"}, 100 + i));
    }
    MappingRecord mapping = *MappingRepository(storage.pool()).fetch("work");
    mapping.includeRawEml = false; // keeps the two trees of a thousand files quick to write
    MappingRepository(storage.pool()).upsert(mapping);
    ASSERT_TRUE(pass().errors.empty());
    gmailServer.applyLabel("b300", "Label_Work");
    clock.advance(std::chrono::minutes{1});

    const fs::path snapshot = storage.directory / "before-delta.sqlite";
    storage.pool()->withWriter(
        [&](DatabaseConnection& db) { db.execute("VACUUM INTO ?", {snapshot.string()}); });
    const std::set<std::string> expected = freshFullSyncRows();
    ASSERT_EQ(std::count_if(expected.begin(), expected.end(),
                            [](const std::string& row) { return row.find(" tb ") != std::string::npos; }),
              conversationSize + 1);

    // Each run starts from the database as it stood before the delta.
    const auto runFromSnapshot = [&](const testing::TemporaryDirectory& folder,
                                     std::optional<std::chrono::steady_clock::duration> killAfter) {
        const std::string path = (folder / "metadata.sqlite").string();
        fs::copy_file(snapshot, path);
        gmailServer.clearCounts();
        PassProcess helper(path, gmailServer.baseURL());
        EXPECT_TRUE(gmailServer.waitForRequestsFor("threads.get", 1, std::chrono::seconds{60}));
        const auto fetched = std::chrono::steady_clock::now();
        if (killAfter) {
            std::this_thread::sleep_for(*killAfter); // where the kill lands
            return std::make_pair(helper.kill(), std::chrono::steady_clock::duration{});
        }
        EXPECT_EQ(helper.wait(), 0);
        return std::make_pair(false, std::chrono::steady_clock::now() - fetched);
    };
    // How long the pass runs after asking for the conversation, to spread the kills over it.
    testing::TemporaryDirectory whole;
    const auto passTime = runFromSnapshot(whole, std::nullopt).second;

    int killedRunning = 0;
    for (const double share : {0.0, 0.3, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95}) {
        testing::TemporaryDirectory folder;
        const auto killAfter =
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(passTime * share);
        killedRunning += runFromSnapshot(folder, killAfter).first ? 1 : 0;

        const AppDatabase database((folder / "metadata.sqlite").string(), DatabaseFactory::makeMigrator());
        const auto stored = database.dbPool()->read([](DatabaseConnection& db) {
            return *db.scalarInteger("SELECT COUNT(*) FROM messages WHERE thread_id = 'tb'");
        });
        EXPECT_TRUE(stored == 0 || stored == conversationSize)
            << "killed at " << share * 100 << " % of the pass: " << stored << " of " << conversationSize
            << " stored";

        GmailSyncEngine(database.dbPool(), gmail)
            .applyHistory(*AccountRepository(database.dbPool()).fetch("acct"), clock.now());
        EXPECT_EQ(storedRows(*database.dbPool()), expected)
            << "killed at " << share * 100 << " % of the pass";
    }
    EXPECT_GE(killedRunning, 1) << "no kill landed while the pass ran";

    // The Smart Folder's own database and tree: killed mid-pass, then the next pass.
    {
        gmailServer.clearCounts();
        PassProcess helper(storage.paths.databaseURL().string(), gmailServer.baseURL());
        ASSERT_TRUE(gmailServer.waitForRequestsFor("threads.get", 1, std::chrono::seconds{60}));
        std::this_thread::sleep_for(passTime / 2);
        helper.kill();
    }
    clock.advance(std::chrono::minutes{1});
    const TreeSyncReport recovered = pass();
    EXPECT_TRUE(recovered.errors.empty());
    EXPECT_EQ(paths("messages", "[b").size(), std::size_t(conversationSize));
    EXPECT_EQ(treeContents(output), freshFullSyncTree());
    EXPECT_EQ(AccountRepository(storage.pool()).fetch("acct")->lastHistoryId, gmailServer.historyId());
}

TEST_F(MirrorEndToEndTest, AListingStoppedHalfWayKeepsTheCursorAndTheNextSyncStoresEverything) {
    for (int i = 0; i < 40; ++i) {
        gmailServer.putMessage(
            mail("n" + std::to_string(i), "u" + std::to_string(i), {"Label_Work"}, 20 + i));
    }
    // Stored earlier, no longer under the label: only a complete listing may take it away.
    MessageRecord stale = messageRecord("acct", GmailMessageMetadata{.id = "stale", .threadId = "old"});
    MessageRepository(storage.pool()).upsert(stale, {{"acct", "stale", "Label_Work"}});

    std::stop_source stop;
    EXPECT_THROW(engine.initialSync(
                     *AccountRepository(storage.pool()).fetch("acct"), clock.now(),
                     [&](std::size_t, std::size_t) { stop.request_stop(); }, stop.get_token()),
                 CancellationError);
    EXPECT_FALSE(AccountRepository(storage.pool()).fetch("acct")->lastHistoryId.has_value());
    // Even when the workers fetched every conversation before the stop was seen, what the listing
    // left out ("stale") was not asked about: the Smart Folder is not synced.
    EXPECT_FALSE(MappingRepository(storage.pool()).fetch("work")->lastSyncAt.has_value());
    EXPECT_TRUE(MessageRepository(storage.pool()).fetch("acct", "stale").has_value());

    engine.applyHistory(*AccountRepository(storage.pool()).fetch("acct"), clock.now());
    std::set<std::string> stored;
    for (const auto& message : MessageRepository(storage.pool()).fetchAllMessages()) {
        stored.insert(message.messageId);
    }
    std::set<std::string> expected{"m1", "m2", "m3"};
    for (int i = 0; i < 40; ++i) {
        expected.insert("n" + std::to_string(i));
    }
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(AccountRepository(storage.pool()).fetch("acct")->lastHistoryId, gmailServer.historyId());
}

TEST_F(MirrorEndToEndTest, StoppingTheLoopEndsAPassBlockedInGmail) {
    gmailServer.setDelay(std::chrono::minutes{10});
    std::promise<bool> passCancelled;
    SyncLoop loop;
    loop.start([&](std::stop_token stop) {
        try {
            engine.applyHistory(*AccountRepository(storage.pool()).fetch("acct"), clock.now(), stop);
            passCancelled.set_value(false);
        } catch (const CancellationError&) {
            passCancelled.set_value(true);
        } catch (...) {
            passCancelled.set_value(false);
        }
        return SyncLoop::Delay{std::chrono::hours{1}};
    });
    gmailServer.waitForRequests("profile");

    // Without the stop reaching the request, stop() would wait out the ten-minute answer.
    const auto stopping = std::chrono::steady_clock::now();
    loop.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds{1});
    EXPECT_TRUE(passCancelled.get_future().get());
    EXPECT_FALSE(AccountRepository(storage.pool()).fetch("acct")->lastHistoryId.has_value());
}

} // namespace
} // namespace corvane
