// The sync controller against the real engine and tree writer, a Gmail stand-in on loopback
// and a real SQLite file.
#include "app/state/SyncController.h"

#include "app/actions/UserActions.h"
#include "app/platform/FakeSystemEvents.h"
#include "core/auth/OAuthError.h"
#include "core/gmail/GmailAPIClient.h"
#include "core/gmail/RealGmailService.h"
#include "core/platform/HttpClient.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/ActivityEventRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/app/support/WriteAheadLog.h"
#include "tests/support/GmailTestServer.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/SqlStatements.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::await;
using testing::GmailTestServer;
using testing::TestMailMessage;

struct HalfRandom final : GmailAPIRandomSource {
    double nextUnitInterval() override { return 0.5; }
};

// The token service's answers: a token, or the error of a keyring that stayed locked.
class KeyringTokens final : public OAuthTokenProviding {
public:
    using OAuthTokenProviding::accessToken;
    std::string accessToken(const std::string&) override {
        if (locked) {
            throw OAuthError::keyringLocked();
        }
        return "test-access-token";
    }
    std::atomic<bool> locked = false;
};

// The Gmail client of real accounts, aimed at the stand-in; one attempt per call.
struct StandInGmail {
    explicit StandInGmail(const GmailTestServer& server)
        : client(tokens, HttpClient::shared(), server.baseURL(), GmailAPIRetryPolicy{1, 0.0, 0.0}, clock,
                 random) {}

    KeyringTokens tokens;
    testing::ManualClock clock;
    HalfRandom random;
    GmailAPIClient client;
};

TestMailMessage mail(std::string id, std::string threadId, std::int64_t minute) {
    TestMailMessage message;
    message.id = std::move(id);
    message.threadId = std::move(threadId);
    message.labelIds = {"Label_Work"};
    message.internalDateMs = (1'700'000'000 + minute * 60) * 1000;
    message.from = "Ann Example <ann@example.com>";
    message.to = "me@example.com";
    message.subject = "Report " + message.id;
    message.date = "Tue, 14 Nov 2023 22:13:20 +0000";
    message.textBody = "Body of " + message.id;
    return message;
}

class SyncControllerTest : public ::testing::Test {
protected:
    SyncControllerTest() : gmail(std::make_shared<StandInGmail>(server)) {
        server.addLabel("INBOX", "INBOX", "system");
        server.addLabel("Label_Work", "Work");
        server.putMessage(mail("m1", "t1", 1));
        server.putMessage(mail("m2", "t2", 2));
        open(fixture.environment());
    }

    // A started state over the environment's storage root, holding the account and its Smart Folder.
    void open(LaunchEnvironment environment) {
        environment.gmailFactory = [gmail = gmail](std::shared_ptr<TokenStore>) {
            return std::make_shared<RealGmailService>(
                std::shared_ptr<const GmailAPIClient>(gmail, &gmail->client), gmail);
        };
        fixture.workers.pool().waitForDone();
        fixture.state = std::make_unique<LaunchStatus>(fixture.settings, fixture.workers,
                                                       std::make_shared<InMemoryTokenStore>(), environment);
        userActions(*fixture.state);
        // Passes run only when a test asks for one.
        state().syncStatus().setIsSyncPaused(true);
        state().desktop().setSystemEvents(&systemEvents);
        fixture.start();
        output = fixture.folder.path() / "Work";
        fs::create_directories(output);
        AccountRepository(pool()).upsert(testing::account("acct", "me@example.com"));
        MappingRecord work = testing::mapping("work", testing::labelRule({{"acct", "Label_Work"}}), "Work");
        work.outputPath = output.string();
        MappingRepository(pool()).upsert(work);
        EXPECT_FALSE(await(state().snapshotReads().refreshSnapshot()).failed());
    }

    LaunchStatus& state() { return *fixture.state; }
    SyncController& controller() { return state().sync(); }
    std::shared_ptr<DatabasePool> pool() { return state().storage().database()->dbPool(); }
    MappingRecord work() { return *state().smartFolders().mapping("work"); }

    void pass() { await(controller().runPass()); }
    // Beyond the longest back-off: the hour's ceiling plus its 20 % jitter.
    void laterByMoreThanBackOff() { fixture.clock.advance(4400s); }

    std::vector<fs::path> messageFiles() const {
        std::vector<fs::path> files;
        if (fs::exists(output / "messages")) {
            for (const auto& entry : fs::directory_iterator(output / "messages")) {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    bool hasError(const std::string& id) const {
        const auto& errors = fixture.state->notifications().notificationCentre().errors();
        return std::any_of(errors.begin(), errors.end(),
                           [&](const AppNotification& error) { return error.id == id; });
    }

    GmailTestServer server;
    std::shared_ptr<StandInGmail> gmail;
    FakeSystemEvents systemEvents; // outlives the state, whose triggers observe it
    testing::StateTestFixture fixture;
    fs::path output;
};

TEST_F(SyncControllerTest, APassSyncsTheAccountAndWritesItsSmartFolder) {
    pass();

    EXPECT_EQ(messageFiles().size(), 2u);
    ASSERT_TRUE(state().syncStatus().lastSyncAt().has_value());
    EXPECT_EQ(*state().syncStatus().lastSyncAt(), fixture.clock.now());
    EXPECT_EQ(fixture.settings.lastSyncAt(), state().syncStatus().lastSyncAt());
    EXPECT_TRUE(state().syncStatus().lastSyncByAccount().contains("acct"));
    EXPECT_TRUE(state().syncStatus().syncingMappingIds().empty());
    EXPECT_TRUE(state().syncStatus().writingFilesMappingIds().empty());
}

TEST_F(SyncControllerTest, ASecondPassWithinThirtySecondsAsksGmailNothing) {
    pass();
    // The pass ends by starting a label refresh of its own, which must not count as the second's.
    ASSERT_TRUE(testing::waitUntil([&] { return state().accounts().refreshingAccountIds().empty(); }));
    server.clearCounts();
    fixture.clock.advance(20s);

    pass();

    EXPECT_EQ(server.totalRequests(), 0u);
}

// A pass reads again only what its account's step changed: after a step in which Gmail reported
// nothing and no file drifted, no mailbox and no snapshot; after new mail, the new message's rows
// once for the tree writes and the snapshot together, and never the whole mailbox.
TEST_F(SyncControllerTest, APassReadsAgainOnlyWhatItsStepChanged) {
    MappingRecord home = testing::mapping("home", testing::labelRule({{"acct", "Label_Work"}}), "Home");
    home.outputPath = (fixture.folder.path() / "Home").string();
    fs::create_directories(*home.outputPath);
    MappingRepository(pool()).upsert(home);
    ASSERT_FALSE(await(state().snapshotReads().refreshSnapshot()).failed());
    pass();
    // A downloaded copy, which marks the download history once.
    MessageRepository(pool()).markRawCached("acct", "m1", fixture.clock.now());
    const StoragePaths paths = *state().storage().storagePaths();
    fs::create_directories(paths.blobDirectory("acct", "m1"));
    std::ofstream(paths.rawMessageURL("acct", "m1")) << "raw";
    // The pass's label refresh, which stores labels and reads the snapshot again, ends first.
    ASSERT_TRUE(testing::waitUntil([&] { return state().accounts().refreshingAccountIds().empty(); }));
    ASSERT_FALSE(await(state().snapshotReads().refreshSnapshot()).failed());
    ASSERT_TRUE(state().downloads().hasDownloadHistory());
    // The whole mailbox's read of label rows, and the reads of records.
    using Reads = std::pair<std::size_t, std::size_t>;
    const auto reads = [](const testing::SqlStatements& statements) {
        return Reads(statements.naming("FROM message_labels WHERE account_id = ? ORDER BY message_id").size(),
                     statements.naming("FROM messages WHERE rowid").size());
    };

    fixture.clock.advance(40s);
    {
        const testing::SqlStatements statements;
        pass();
        EXPECT_EQ(reads(statements), Reads(0, 0));
    }
    EXPECT_EQ(state().syncStatus().lastSyncByAccount().at("acct"), fixture.clock.now());

    server.putMessage(mail("m3", "t3", 3));
    fixture.clock.advance(40s);
    {
        const testing::SqlStatements statements;
        pass();
        EXPECT_EQ(reads(statements), Reads(0, 1));
    }
    EXPECT_EQ(messageFiles().size(), 3u);
    EXPECT_EQ(state().mailLists().messagesByMapping().at("home").size(), 3u);
}

TEST_F(SyncControllerTest, PausingStopsPassesAndResumingRunsThem) {
    ASSERT_TRUE(state().syncStatus().isSyncPaused());
    controller().setPaused(true); // the state it has: nothing to do
    fixture.clock.advance(31s);
    EXPECT_EQ(await(controller().tick()), 30.0);
    EXPECT_EQ(server.totalRequests(), 0u);

    controller().setPaused(false);
    EXPECT_FALSE(fixture.settings.syncPaused());
    const double next = await(controller().tick());
    controller().setPaused(true);
    EXPECT_TRUE(fixture.settings.syncPaused());

    EXPECT_GT(server.totalRequests(), 0u);
    EXPECT_EQ(messageFiles().size(), 2u);
    EXPECT_GE(next, 1.0);
}

TEST_F(SyncControllerTest, SystemTriggersMakeAccountsDueAndFollowTheNetworkPath) {
    ASSERT_TRUE(controller().isStarted());
    ASSERT_TRUE(systemEvents.isObserved());
    pass();
    ASSERT_FALSE(controller().schedule().isDue("acct", fixture.clock.now()));

    systemEvents.wake();
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller().schedule().isDue("acct", fixture.clock.now()))
        << "a wake makes every account due";

    systemEvents.setPath(SystemEvents::PathStatus::unsatisfied);
    QCoreApplication::processEvents();
    EXPECT_TRUE(state().syncStatus().isOffline());
    systemEvents.setPath(SystemEvents::PathStatus::satisfied);
    QCoreApplication::processEvents();
    EXPECT_FALSE(state().syncStatus().isOffline());
}

TEST_F(SyncControllerTest, TheDemoAccountAndAnUnnamedAccountAreNeverSynced) {
    AccountRepository(pool()).upsert(testing::account("other", "other@example.com"));
    EXPECT_FALSE(await(state().snapshotReads().refreshSnapshot()).failed());
    pass();
    EXPECT_TRUE(controller().schedule().isDue("other", fixture.clock.now())) << "no Smart Folder names it";
    EXPECT_FALSE(controller().schedule().isDue("acct", fixture.clock.now()));
}

TEST_F(SyncControllerTest, ASignInFailureMarksTheAccountOnceAndShowsSignInAgain) {
    server.setFailureStatus(401);
    const auto lastSyncBefore = state().syncStatus().lastSyncAt();
    pass();

    EXPECT_TRUE(state().signIn().accountsNeedingReconnect().contains("acct"));
    EXPECT_TRUE(AccountRepository(pool()).fetch("acct")->signedOutAt.has_value());
    EXPECT_EQ(state().syncStatus().lastSyncAt(), lastSyncBefore);
    EXPECT_FALSE(controller().failures().isFailing("account:acct")) << "sign-in failures grow no streak";
    const auto events = ActivityEventRepository(pool()).fetchRecent(50);
    const auto signedOutEvents =
        std::count_if(events.begin(), events.end(), [](const auto& e) { return e.message == "Signed out"; });
    EXPECT_EQ(signedOutEvents, 1);

    // Parked until reconnected: a later pass does not try again.
    server.clearCounts();
    laterByMoreThanBackOff();
    pass();
    EXPECT_EQ(server.totalRequests(), 0u);

    state().notifications().refreshNotifications();
    const auto& shown = state().notifications().notifications();
    const auto signIn = std::find_if(shown.begin(), shown.end(),
                                     [](const AppNotification& n) { return n.id == "account:acct"; });
    ASSERT_NE(signIn, shown.end()) << "a recorded sign-out shows at once";
    EXPECT_EQ(signIn->title, "Signed out of me@example.com");
    ASSERT_TRUE(signIn->action.has_value());
    EXPECT_EQ(signIn->action->type, NotificationAction::Type::setUpGoogleClient)
        << "no OAuth client is installed";

    // Signed in again by another process: the next reconcile clears it and makes it due.
    server.setFailureStatus(std::nullopt);
    pool()->write([](DatabaseConnection& db) { db.execute("UPDATE accounts SET signed_out_at = NULL"); });
    await(state().snapshotReads().reloadAccounts());
    EXPECT_FALSE(state().signIn().accountsNeedingReconnect().contains("acct"));
    EXPECT_TRUE(controller().schedule().isDue("acct", fixture.clock.now()));
}

TEST_F(SyncControllerTest, AFailingTreeWriteIsReportedAtItsFirstFailure) {
    pass();
    ASSERT_EQ(messageFiles().size(), 2u);
    // A folder where a message file belongs makes every write of it fail.
    const fs::path blocked = messageFiles().front();
    fs::permissions(blocked, fs::perms::owner_write, fs::perm_options::add);
    fs::remove(blocked);
    fs::create_directories(blocked / "in-the-way");

    // A folder that can never work must not wait for a streak to say so.
    await(controller().treeWrites().syncTrees({work()}, false));
    EXPECT_TRUE(hasError("files:work"));
    const auto& errors = state().notifications().notificationCentre().errors();
    EXPECT_EQ(errors.front().title, "Some files in Work aren’t updating");
    for (int attempt = 2; attempt <= 3; ++attempt) {
        fixture.clock.advance(1000s);
        await(controller().treeWrites().syncTrees({work()}, false));
        EXPECT_EQ(state().notifications().notificationCentre().errors().size(), 1u)
            << "still one report, attempt " << attempt;
    }

    fs::remove_all(blocked);
    await(controller().treeWrites().syncTrees({work()}, false));
    EXPECT_FALSE(hasError("files:work")) << "a clean write withdraws it";
    EXPECT_EQ(messageFiles().size(), 2u);
}

// A full disk under the database is no passing failure: nothing can be stored until the user
// makes room, so it shows at once, says what to do, and goes by itself once a pass stores again.
TEST_F(SyncControllerTest, AFullDiskUnderTheDatabaseShowsAtOnceAndGoesOnceThereIsRoom) {
    testing::SmallDisk disk(16 << 20);
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs the right to mount";
    }
    auto environment = fixture.environment();
    environment.variables["CORVANE_HOME"] = (disk.path() / "root").string();
    open(environment);
    pass();
    ASSERT_EQ(messageFiles().size(), 2u);
    // The pass ends by refreshing labels, which write too: a write under way as the disk fills
    // takes its last pages and, failing, leaves them in the log for the next write to use.
    ASSERT_TRUE(testing::waitUntil([&] { return state().accounts().refreshingAccountIds().empty(); }));

    server.putMessage(mail("m3", "t3", 3));
    // An empty write-ahead log, so the next write needs room the disk no longer has.
    ASSERT_TRUE(testing::emptyWriteAheadLog(pool(), StoragePaths{disk.path() / "root"}));
    disk.fill();
    ASSERT_EQ(fs::space(disk.path()).available, 0u);
    laterByMoreThanBackOff();
    pass();
    ASSERT_TRUE(hasError("storage-full"));
    const auto& errors = state().notifications().notificationCentre().errors();
    ASSERT_EQ(errors.size(), 1u) << "no streak of its own, no other report";
    EXPECT_EQ(errors[0].title, "The disk holding Corvane\u2019s data is full");
    EXPECT_EQ(errors[0].detail, "Free some space on the disk that holds " + (disk.path() / "root").string() +
                                    ". Corvane keeps trying and goes on by itself once there is room.");
    EXPECT_EQ(errors[0].subject, NotificationSubject::app());
    EXPECT_EQ(messageFiles().size(), 2u);
    // It reaches the notification list after the usual settling, counted from the rebuild the
    // report queued: that runs before the clock moves.
    ASSERT_TRUE(testing::drainQueuedEvents());
    fixture.clock.advance(3s);
    state().notifications().refreshNotifications();
    EXPECT_TRUE(std::any_of(state().notifications().notifications().begin(),
                            state().notifications().notifications().end(),
                            [](const AppNotification& shown) { return shown.id == "storage-full"; }));

    disk.free();
    laterByMoreThanBackOff();
    pass();
    EXPECT_FALSE(hasError("storage-full"));
    EXPECT_EQ(messageFiles().size(), 3u);
}

TEST_F(SyncControllerTest, SeveralSmartFoldersAreWrittenTogetherAndOneAskedForMeanwhileOnceMore) {
    pass(); // stores the mail
    for (const auto& file : messageFiles()) {
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        fs::remove(file);
    }
    // More Smart Folders than are written at once, each with its own folder.
    std::vector<MappingRecord> mappings{work()};
    for (int index = 1; index < 7; ++index) {
        const std::string id = "work" + std::to_string(index);
        MappingRecord mapping =
            testing::mapping(id, testing::labelRule({{"acct", "Label_Work"}}), "Work " + id);
        mapping.outputPath = (fixture.folder.path() / id).string();
        fs::create_directories(*mapping.outputPath);
        MappingRepository(pool()).upsert(mapping);
        mappings.push_back(mapping);
    }
    ASSERT_FALSE(await(state().snapshotReads().refreshSnapshot()).failed());

    auto all = controller().treeWrites().syncTrees(mappings, false);
    // Asked for while its write is under way: the running call writes it once more.
    auto again = controller().treeWrites().syncTrees({work()}, false);
    EXPECT_TRUE(await(std::move(again)).empty());
    const auto written = await(std::move(all));

    EXPECT_EQ(written.size(), mappings.size());
    for (const auto& mapping : mappings) {
        EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(*mapping.outputPath) / "messages"),
                                fs::directory_iterator{}),
                  2)
            << mapping.id;
    }
    EXPECT_TRUE(state().syncStatus().writingFilesMappingIds().empty());
    // Nothing is left marked as being written: a later call writes again.
    fs::permissions(messageFiles().front(), fs::perms::owner_write, fs::perm_options::add);
    fs::remove(messageFiles().front());
    EXPECT_EQ(await(controller().treeWrites().syncTrees({work()}, false)), SyncController::IdSet{"work"});
}

TEST_F(SyncControllerTest, OfflineFailuresGrowNoStreakAndOnlineOnesAreReported) {
    pass();
    server.setFailureStatus(503);
    controller().handleOnlineChange(false);
    EXPECT_TRUE(state().syncStatus().isOffline());
    for (int attempt = 0; attempt < 4; ++attempt) {
        laterByMoreThanBackOff();
        pass();
    }
    EXPECT_FALSE(controller().failures().isFailing("account:acct"));
    EXPECT_FALSE(hasError("sync-account:acct"));
    EXPECT_GT(controller().schedule().failureCount("acct"), 0) << "the back-off still grows";

    controller().handleOnlineChange(true);
    for (int attempt = 0; attempt < 3; ++attempt) {
        laterByMoreThanBackOff();
        pass();
    }
    EXPECT_TRUE(hasError("sync-account:acct"));
    EXPECT_EQ(state().notifications().notificationCentre().errors().front().title,
              "me@example.com hasn’t updated for a while");

    server.setFailureStatus(std::nullopt);
    laterByMoreThanBackOff();
    pass();
    EXPECT_FALSE(hasError("sync-account:acct")) << "the next good pass withdraws it";
}

TEST_F(SyncControllerTest, ALockedKeyringAsksAtOnceToBeUnlockedAndKeepsTheSignIn) {
    gmail->tokens.locked = true;
    pass();
    EXPECT_FALSE(state().signIn().accountsNeedingReconnect().contains("acct"));
    EXPECT_FALSE(AccountRepository(pool()).fetch("acct")->signedOutAt.has_value());
    ASSERT_TRUE(hasError("sync-account:acct")) << "said at its first failure, not after a streak";
    EXPECT_EQ(state().notifications().notificationCentre().errors().front().title,
              "Unlock your keyring to update me@example.com");

    gmail->tokens.locked = false;
    laterByMoreThanBackOff();
    pass();
    EXPECT_FALSE(hasError("sync-account:acct")) << "unlocked, the next pass withdraws it";
    EXPECT_EQ(messageFiles().size(), 2U);
}

TEST_F(SyncControllerTest, AFailingSmartFolderIsMarkedBrokenAndRetriedWhenDue) {
    pass();
    server.setFailureStatus(500);
    await(controller().syncSmartFolder(work()));
    EXPECT_EQ(MappingRepository(pool()).fetch("work")->status, "broken");
    EXPECT_TRUE(controller().failures().isFailing("sync:work"));
    EXPECT_TRUE(state().syncStatus().lastSyncAt().has_value());

    server.setFailureStatus(std::nullopt);
    laterByMoreThanBackOff();
    server.putMessage(mail("m3", "t3", 3));
    pass();
    EXPECT_FALSE(controller().failures().isFailing("sync:work")) << "retried and cleared";
    EXPECT_EQ(messageFiles().size(), 3u);
}

TEST_F(SyncControllerTest, ALabelGoneFromGmailShowsItsIssueWhileTheAccountGoesOnSyncing) {
    const fs::path inboxFolder = fixture.folder.path() / "Inbox";
    fs::create_directories(inboxFolder);
    MappingRecord inbox = testing::mapping("inbox", testing::labelRule({{"acct", "INBOX"}}), "Inbox");
    inbox.outputPath = inboxFolder.string();
    MappingRepository(pool()).upsert(inbox);
    ASSERT_FALSE(await(state().snapshotReads().refreshSnapshot()).failed());
    pass();
    const auto workFiles = messageFiles();
    ASSERT_EQ(workFiles.size(), 2u);

    // Deleted in Gmail: the history goes on, with a change to a message that carried the label;
    // then a listing, as the history expired meanwhile.
    server.deleteLabel("Label_Work");
    server.applyLabel("m1", "STARRED");
    TestMailMessage arrived = mail("m3", "t3", 3);
    arrived.labelIds = {"INBOX"};
    server.putMessage(arrived);
    for (const bool expired : {false, true}) {
        if (expired) {
            server.expireHistory();
        }
        laterByMoreThanBackOff();
        pass();

        EXPECT_EQ(work().status, "brokenLabel") << "expired: " << expired;
        const auto issues = state().notifications().sources().syncIssues();
        ASSERT_EQ(issues.size(), 1u);
        EXPECT_EQ(issues[0].title, "The Gmail label for Work is gone");
        EXPECT_EQ(messageFiles(), workFiles) << "Gmail still holds that mail";
        EXPECT_EQ(std::distance(fs::directory_iterator(inboxFolder / "messages"), fs::directory_iterator()),
                  1)
            << "the other Smart Folder got its new mail";
        EXPECT_FALSE(controller().failures().isFailing("account:acct"));
        EXPECT_EQ(state().syncStatus().lastSyncByAccount().at("acct"), fixture.clock.now());
    }
}

TEST_F(SyncControllerTest, AListingPageAnsweredNotFoundIsRetriedNotTakenForAGoneLabel) {
    server.setPageSize(1);
    pass();
    const auto workFiles = messageFiles();
    ASSERT_EQ(workFiles.size(), 2u);

    server.expireHistory();
    server.setFaults({.pagesNotFound = {"Label_Work"}});
    laterByMoreThanBackOff();
    pass();
    EXPECT_EQ(work().status, "broken");
    EXPECT_TRUE(state().notifications().sources().syncIssues().empty())
        << "Corvane keeps trying before it says so";
    EXPECT_EQ(messageFiles(), workFiles);

    server.setFaults({});
    server.putMessage(mail("m3", "t3", 3));
    laterByMoreThanBackOff();
    pass();
    EXPECT_EQ(work().status, "active");
    EXPECT_EQ(messageFiles().size(), 3u);
}

TEST_F(SyncControllerTest, GmailFailingInEveryWayLosesNothingStored) {
    pass();
    const auto before = messageFiles();
    for (const int status : {400, 401, 403, 404, 429, 500, 502, 503}) {
        server.setFailureStatus(status);
        laterByMoreThanBackOff();
        pass();
        await(controller().syncSmartFolder(work()));
        // Reconnect so the next status is tried too.
        controller().clearReconnect("acct");
        EXPECT_EQ(messageFiles(), before) << "status " << status;
    }
    EXPECT_TRUE(state().syncStatus().syncingMappingIds().empty());
}

TEST_F(SyncControllerTest, ABurstOfChangeSignalsEndsInOneMoreRead) {
    controller().accountChangeWatcher().observe();
    for (int signal = 0; signal < 1000; ++signal) {
        ChangeNotification::post(fixture.root());
    }
    const auto started = state().snapshotReads().accountsReadsStarted();
    AccountRepository(pool()).upsert(testing::account("late", "late@example.com"));
    ChangeNotification::post(fixture.root());
    EXPECT_TRUE(testing::waitUntil([&] {
        const auto& accounts = state().accounts().accounts();
        return std::any_of(accounts.begin(), accounts.end(),
                           [](const AccountRecord& a) { return a.id == "late"; });
    }));
    EXPECT_LT(state().snapshotReads().accountsReadsStarted() - started, 100);
}

} // namespace
} // namespace corvane
