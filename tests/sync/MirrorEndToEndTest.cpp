// Mirrors a Gmail mailbox into a folder through the real pieces: the REST client and service
// against a Gmail server on loopback, the sync engine, the migrated database and the tree writer.
#include "core/base/CancellationError.h"
#include "core/gmail/FixedTokenProvider.h"
#include "core/gmail/GmailAPIClient.h"
#include "core/gmail/GmailMessageRecords.h"
#include "core/gmail/RealGmailService.h"
#include "core/platform/HttpClient.h"
#include "core/platform/Sha256Hex.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/sync/GmailSyncEngine.h"
#include "core/sync/SyncLoop.h"
#include "core/tree/MappingTreeSync.h"
#include "core/tree/TreeFileRepository.h"
#include "tests/support/GmailTestServer.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::GmailTestServer;
using testing::TestMailMessage;

struct FixedRandom final : GmailAPIRandomSource {
    double nextUnitInterval() override { return 0.5; }
};

struct FileIdentity {
    ino_t inode;
    std::int64_t modifiedNs;
    bool operator==(const FileIdentity&) const = default;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

TestMailMessage mail(std::string id, std::string threadId, std::vector<std::string> labels,
                     std::int64_t minute, std::vector<TestMailMessage::Attachment> attachments = {}) {
    TestMailMessage message;
    message.id = id;
    message.threadId = std::move(threadId);
    message.labelIds = std::move(labels);
    message.internalDateMs = (1'700'000'000 + minute * 60) * 1000;
    message.from = "Ann Example <ann@example.com>";
    message.to = "me@example.com";
    message.subject = "Report " + id;
    message.date = "Tue, 14 Nov 2023 22:13:20 +0000";
    message.textBody = "Body of " + id;
    message.attachments = std::move(attachments);
    return message;
}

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

// Every stored message of the account with its thread and each of its labels.
std::set<std::string> storedRows(DatabasePool& pool) {
    return pool.read([](DatabaseConnection& db) {
        std::set<std::string> rows;
        db.forEachRow(
            "SELECT m.message_id, m.thread_id, m.subject, l.label_id FROM messages m "
            "LEFT JOIN message_labels l ON l.account_id = m.account_id AND l.message_id = m.message_id "
            "WHERE m.account_id = 'acct'",
            {}, [&](const DatabaseRow& row) {
                rows.insert(row.text("message_id") + " " + row.text("thread_id") + " " +
                            row.optionalText("subject").value_or("") + " " +
                            row.optionalText("label_id").value_or("-"));
            });
        return rows;
    });
}

class MirrorEndToEndTest : public ::testing::Test {
protected:
    MirrorEndToEndTest()
        : tokens("test-access-token"), client(tokens, HttpClient::shared(), gmailServer.baseURL(),
                                              GmailAPIRetryPolicy::standard(), clock, random),
          gmail(std::make_shared<RealGmailService>(
              std::shared_ptr<const GmailAPIClient>(&client, [](auto*) {}))),
          engine(storage.pool(), gmail), tree(storage.pool(), storage.paths, *gmail, std::chrono::seconds{60},
                                              false, FolderBookmarks::live(), clock),
          output(storage.directory / "Mirror") {
        gmailServer.addLabel("INBOX", "INBOX", "system");
        gmailServer.addLabel("Label_Work", "Work");
        gmailServer.setPageSize(2); // several pages per label
        gmailServer.putMessage(
            mail("m1", "t1", {"Label_Work", "INBOX"}, 1, {{"att-1", "notes.txt", "text/plain", "hello"}}));
        gmailServer.putMessage(mail("m2", "t1", {"Label_Work"}, 2));
        gmailServer.putMessage(
            mail("m3", "t2", {"Label_Work"}, 3, {{"att-3", "plan.pdf", "application/pdf", "%PDF-1.4"}}));
        gmailServer.putMessage(mail("m4", "t3", {"INBOX"}, 4));
        // Conversations outside the Smart Folder that a later relabel or reply brings into it.
        gmailServer.putMessage(
            mail("m7", "t6", {"INBOX"}, 7, {{"att-7", "draft.txt", "text/plain", "draft"}}));
        gmailServer.putMessage(mail("m8", "t6", {"INBOX"}, 8));
        gmailServer.putMessage(mail("m9", "t7", {"INBOX"}, 9));

        fs::create_directories(output);
        AccountRecord account = testing::account("acct", "me@example.com");
        AccountRepository(storage.pool()).upsert(account);
        MappingRecord mapping =
            testing::mapping("work", testing::labelRule({{"acct", "Label_Work"}}), "Work");
        mapping.outputPath = output.string();
        mapping.attachmentsMode = "extracted";
        mapping.includeRawEml = true;
        MappingRepository(storage.pool()).upsert(mapping);
    }

    // One sync pass of the account followed by a write of its Smart Folder.
    TreeSyncReport pass() {
        const auto now = clock.now();
        engine.applyHistory(*AccountRepository(storage.pool()).fetch("acct"), now);
        const MappingRecord mapping = *MappingRepository(storage.pool()).fetch("work");
        auto folder = tree.resolveOutputFolder(mapping);
        EXPECT_EQ(folder.kind, MappingTreeSync::OutputFolder::Kind::available);
        return tree.sync(mapping, *folder.access);
    }

    // Every file of a folder with its content.
    static std::map<std::string, std::string> treeContents(const fs::path& root) {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                files[fs::relative(entry.path(), root).string()] = readFile(entry.path());
            }
        }
        return files;
    }

    // The tree that a full sync of the mailbox as it stands now writes, into a database and a
    // folder of its own.
    std::map<std::string, std::string> freshFullSyncTree() {
        testing::StorageTestDatabase fresh;
        const fs::path folder = fresh.directory / "Mirror";
        fs::create_directories(folder);
        AccountRepository(fresh.pool()).upsert(testing::account("acct", "me@example.com"));
        MappingRecord mapping = *MappingRepository(storage.pool()).fetch("work");
        mapping.outputPath = folder.string();
        MappingRepository(fresh.pool()).upsert(mapping);
        GmailSyncEngine(fresh.pool(), gmail)
            .initialSync(*AccountRepository(fresh.pool()).fetch("acct"), clock.now());
        const MappingTreeSync freshTree(fresh.pool(), fresh.paths, *gmail, std::chrono::seconds{60}, false,
                                        FolderBookmarks::live(), clock);
        auto access = freshTree.resolveOutputFolder(mapping);
        EXPECT_EQ(access.kind, MappingTreeSync::OutputFolder::Kind::available);
        const TreeSyncReport report = freshTree.sync(mapping, *access.access);
        EXPECT_TRUE(report.errors.empty());
        return treeContents(folder);
    }

    // What a full sync of the mailbox as it stands now stores, in a database of its own.
    std::set<std::string> freshFullSyncRows() {
        testing::StorageTestDatabase fresh;
        AccountRepository(fresh.pool()).upsert(testing::account("acct", "me@example.com"));
        MappingRepository(fresh.pool()).upsert(*MappingRepository(storage.pool()).fetch("work"));
        GmailSyncEngine(fresh.pool(), gmail)
            .initialSync(*AccountRepository(fresh.pool()).fetch("acct"), clock.now());
        return storedRows(*fresh.pool());
    }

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

    testing::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1'700'100'000}}};
    FixedRandom random;
    testing::StorageTestDatabase storage;
    GmailTestServer gmailServer;
    FixedTokenProvider tokens;
    GmailAPIClient client;
    std::shared_ptr<RealGmailService> gmail;
    GmailSyncEngine engine;
    MappingTreeSync tree;
    fs::path output;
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

    // Pass 3: nothing changed: one history request, no file touched.
    const auto before = filesOnDisk();
    gmailServer.clearCounts();
    clock.advance(std::chrono::minutes{1});
    const TreeSyncReport third = pass();
    EXPECT_EQ(gmailServer.requestCount("history"), 1u);
    EXPECT_EQ(gmailServer.totalRequests(), 1u);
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
