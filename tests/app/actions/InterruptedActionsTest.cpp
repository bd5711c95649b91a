// Actions cut short: the state and the actions run in a process of their own (the helper), which
// the test kills with SIGKILL at chosen moments and then starts again. The next start must reach
// the same Smart Folders, database and files as a run that was never interrupted.
#include "core/auth/GoogleOAuthConfiguration.h"
#include "core/auth/StoredOAuthTokens.h"
#include "core/auth/TokenStores.h"
#include "core/storage/AccountRemovalMarks.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/DatabasePool.h"
#include "core/storage/MappingRepository.h"
#include "tests/app/actions/ActionsTestFixture.h"
#include "tests/support/FileContents.h"
#include "tests/support/StorageTestDatabase.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/walkthrough/GoogleWalkthroughStandIn.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds bound = 5min;
const std::string ada = "ada@example.com";
const std::string bob = "bob@example.com";

// One run of the helper over the storage root `home`/root.
class Helper {
public:
    Helper(const fs::path& home, const std::string& standIn, const QStringList& command) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CORVANE_HOME", QString::fromStdString((home / "root").string()));
        environment.insert("HOME", QString::fromStdString(home.string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
        environment.insert("CORVANE_GOOGLE_STAND_IN", QString::fromStdString(standIn));
        // No keyring: the tokens are in the sealed file under the root.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.remove("CORVANE_TOKEN_KEY_FILE");
        process_.setProcessEnvironment(environment);
        // Built beside this suite, and copied with it when it runs elsewhere.
        const QString program = QCoreApplication::applicationDirPath() + "/tests-app-actions-helper";
        process_.start(program, command);
        EXPECT_TRUE(process_.waitForStarted())
            << program.toStdString() << ": " << process_.errorString().toStdString();
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() { kill(); }

    // Waits for it to end by itself; true when it exited 0 (what it said otherwise is printed).
    bool succeeds() {
        const bool finished = process_.waitForFinished(static_cast<int>(bound.count()));
        const bool succeeded =
            finished && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
        if (!succeeded) {
            ADD_FAILURE() << "the helper " << (finished ? "failed" : "did not finish") << ":\n"
                          << process_.readAllStandardError().toStdString();
        }
        return succeeded;
    }

    bool running() const { return process_.state() != QProcess::NotRunning; }

    void kill() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(static_cast<int>(bound.count()));
        }
    }

private:
    QProcess process_;
};

class InterruptedActionsTest : public ::testing::Test {
protected:
    InterruptedActionsTest() {
        google.gmail.addLabel("Label_1", "Receipts");
        google.gmail.addLabel("Label_2", "Trips");
    }

    fs::path home() const { return base / "home"; }
    fs::path root() const { return home() / "root"; }
    StorageLocation location() const { return {root(), StorageLocation::Source::environment}; }

    Helper helper(const QStringList& command) { return {home(), google.baseURL(), command}; }
    bool runs(const QStringList& command) { return Helper(home(), google.baseURL(), command).succeeds(); }

    // A fresh storage root with the installed client and the accounts, each signed in.
    void arrange(const std::vector<std::string>& accounts) {
        fs::remove_all(home());
        const StoragePaths paths{root()};
        paths.ensureExists();
        GoogleOAuthConfiguration::install(*GoogleOAuthConfiguration::clientFileData("client-1", "secret-1"),
                                          paths);
        const auto tokens = TokenStores::makeDefault(location(), false);
        const AppDatabase database(paths.databaseURL().string(), DatabaseFactory::makeMigrator());
        for (const auto& id : accounts) {
            AccountRepository(database.dbPool()).upsert(account(id, id));
            tokens->save(StoredOAuthTokens{"access-" + id, "refresh-" + id,
                                           std::chrono::system_clock::now() + std::chrono::hours(1),
                                           std::string(GoogleOAuthConfiguration::gmailReadOnlyScope),
                                           "Bearer", "client-1"}
                             .encoded(),
                         "google:" + id);
        }
    }

    // What a run leaves: the stored rows and the files under the home folder, as lines, without
    // the times and bookmarks that differ from run to run; messages are counted, not listed.
    std::set<std::string> picture() const {
        std::set<std::string> lines;
        {
            const AppDatabase database(StoragePaths{root()}.databaseURL().string(),
                                       DatabaseFactory::makeMigrator());
            database.dbPool()->read([&](DatabaseConnection& db) {
                // Each query gives one `line` per row.
                const auto collect = [&](const std::string& prefix, const std::string& sql) {
                    db.forEachRow(sql, {}, [&](const DatabaseRow& row) {
                        lines.insert(prefix + " " + row.optionalText("line").value_or("NULL"));
                    });
                };
                collect("account", "SELECT quote(id) || ' ' || quote(email) || ' signed in ' || "
                                   "(signed_out_at IS NULL) AS line FROM accounts");
                collect("label",
                        "SELECT quote(account_id) || ' ' || quote(label_id) || ' ' || quote(name) AS line "
                        "FROM labels");
                collect("smart folder",
                        "SELECT quote(id) || ' ' || quote(display_name) || ' ' || quote(status) || "
                        "' ' || quote(rule_json) || ' ' || quote(output_path) AS line FROM mappings");
                collect("messages", "SELECT quote(account_id) || ' ' || COUNT(*) AS line FROM messages "
                                    "GROUP BY account_id");
                collect("message labels",
                        "SELECT quote(account_id) || ' ' || quote(label_id) || ' ' || COUNT(*) "
                        "AS line FROM message_labels GROUP BY account_id, label_id");
                collect("written file", "SELECT quote(mapping_id) || ' ' || quote(relative_path) || ' ' || "
                                        "quote(content_hash) AS line FROM tree_files");
                collect("setting", "SELECT quote(key) || ' ' || quote(value) AS line FROM settings");
            });
        }
        for (const auto& entry : fs::recursive_directory_iterator(home())) {
            const auto relative = fs::relative(entry.path(), home()).string();
            if (entry.is_regular_file() && !relative.starts_with("root/") &&
                !relative.starts_with("config/")) {
                lines.insert("file " + relative + " | " + fileContents(entry.path()));
            }
        }
        if (fs::exists(root() / "blobs")) {
            for (const auto& entry : fs::recursive_directory_iterator(root() / "blobs")) {
                lines.insert("download " + fs::relative(entry.path(), root()).string());
            }
        }
        const auto tokens = TokenStores::makeDefault(location(), false);
        for (const auto& id : {ada, bob}) {
            lines.insert("tokens of " + id + (tokens->read("google:" + id) ? " kept" : " gone"));
        }
        return lines;
    }

    TemporaryDirectory base;
    GoogleWalkthroughStandIn google{ada};
};

// A save that adds a label asks for a full sync of the widened rule; killed anywhere after it was
// stored, the next start still brings every older message of the new label and writes its files.
TEST_F(InterruptedActionsTest, ASaveKilledDuringItsSyncIsSyncedWholeByTheNextStart) {
    for (int index = 1; index <= 3; ++index) {
        google.gmail.putMessage(mail("r" + std::to_string(index), "Label_1"));
    }
    constexpr int trips = 40;
    for (int index = 1; index <= trips; ++index) {
        google.gmail.putMessage(mail("t" + std::to_string(index), "Label_2"));
    }
    const QString output = QString::fromStdString((home() / "Receipts").string());
    // The Smart Folder over Receipts, synced and written, before each run.
    const auto arrangeSmartFolder = [&] {
        arrange({ada});
        fs::create_directories(home() / "Receipts");
        google.gmail.setDelay(0ms);
        ASSERT_TRUE(runs({"create", "Label_1", output}));
        // Slow answers, so that every kill below lands while the sync still runs.
        google.gmail.setDelay(20ms);
        google.gmail.clearCounts();
    };

    arrangeSmartFolder();
    ASSERT_TRUE(runs({"add-label", "Label_2"}));
    ASSERT_TRUE(runs({"start"}));
    const auto whole = picture();
    ASSERT_EQ(
        std::count_if(whole.begin(), whole.end(),
                      [](const std::string& line) { return line.starts_with("file Receipts/messages/"); }),
        3 + trips);

    // The listing of each label, the conversations one by one, the files.
    const std::pair<std::string, std::size_t> kills[] = {{"messages.list", 1}, {"threads.get", 1},
                                                         {"threads.get", 20},  {"threads.get", 3 + trips},
                                                         {"messages.get", 1},  {"messages.get", 30}};
    for (const auto& [kind, count] : kills) {
        arrangeSmartFolder();
        {
            Helper saving = helper({"add-label", "Label_2"});
            ASSERT_TRUE(google.gmail.waitForRequestsFor(kind, count, bound)) << kind << " " << count;
            saving.kill();
        }
        ASSERT_TRUE(runs({"start"})) << "killed at " << kind << " " << count;
        EXPECT_EQ(picture(), whole) << "killed at " << kind << " " << count;
    }
}

// Removing an account with many messages; killed at any moment after it began, the next start
// finishes it: the account, its messages, its Smart Folder and its tokens are gone, the mixed
// Smart Folder keeps the other account's condition, the other account is untouched.
TEST_F(InterruptedActionsTest, AnAccountRemovalKilledAnywhereIsFinishedByTheNextStart) {
    constexpr int manyMessages = 50'000;
    const auto arrangeAccounts = [&] {
        arrange({ada, bob});
        const AppDatabase database(StoragePaths{root()}.databaseURL().string(),
                                   DatabaseFactory::makeMigrator());
        const MappingRepository mappings(database.dbPool());
        mappings.upsert(mapping("only-ada", labelRule({{ada, "Label_1"}}), "Only Ada"));
        mappings.upsert(mapping("mixed", labelRule({{ada, "Label_1"}, {bob, "Label_1"}}), "Mixed"));
        database.dbPool()->write([&](DatabaseConnection& db) {
            for (const auto& [account, count] : {std::pair{ada, manyMessages}, std::pair{bob, 3}}) {
                db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?2) "
                           "INSERT INTO messages (account_id, message_id, thread_id, subject) "
                           "SELECT ?1, 'm' || i, 't' || i, 'Mail ' || i FROM n",
                           {account, count});
                db.execute("INSERT INTO message_labels (account_id, message_id, label_id) "
                           "SELECT account_id, message_id, CASE WHEN rowid % 1000 = 0 THEN 'Label_1' "
                           "ELSE 'Label_9' END FROM messages WHERE account_id = ?1",
                           {account});
            }
        });
        for (const auto& account : {ada, bob}) {
            fs::create_directories(root() / "blobs" / account / "m1");
            std::ofstream(root() / "blobs" / account / "m1" / "raw.eml") << "From: someone\r\n\r\nHi";
        }
    };
    const auto removing = [&] { return helper({"remove-account", QString::fromStdString(ada)}); };
    // The removal's first stored step: before it, a kill leaves nothing to finish.
    const auto waitUntilBegun = [&](const Helper& removal) {
        const AccountRemovalMarks marks(
            std::make_shared<DatabasePool>(StoragePaths{root()}.databaseURL().string()));
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (marks.fetchAll().empty()) {
            if (!removal.running() || std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(1ms); // polls the other process's store
        }
        return true;
    };

    arrangeAccounts();
    std::chrono::steady_clock::duration removal{};
    {
        Helper whole = removing();
        ASSERT_TRUE(waitUntilBegun(whole));
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(whole.succeeds());
        removal = std::chrono::steady_clock::now() - began;
    }
    ASSERT_TRUE(runs({"start"}));
    const auto whole = picture();
    EXPECT_EQ(google.revocations(), 1u);
    EXPECT_TRUE(whole.contains("tokens of " + ada + " gone"));
    EXPECT_TRUE(whole.contains("tokens of " + bob + " kept"));
    EXPECT_TRUE(whole.contains("download blobs/" + bob + "/m1/raw.eml"));
    EXPECT_FALSE(std::any_of(whole.begin(), whole.end(), [&](const std::string& line) {
        return line.find(ada) != std::string::npos && !line.starts_with("tokens of");
    })) << "nothing of the account is left";

    for (const double share : {0.0, 0.1, 0.3, 0.5, 0.7, 0.9}) {
        arrangeAccounts();
        const std::size_t revoked = google.revocations();
        {
            Helper killed = removing();
            ASSERT_TRUE(waitUntilBegun(killed));
            std::this_thread::sleep_for(removal * share); // where the kill lands
            killed.kill();
        }
        ASSERT_TRUE(runs({"start"})) << "killed at " << share * 100 << " % of the removal";
        EXPECT_EQ(picture(), whole) << "killed at " << share * 100 << " % of the removal";
        EXPECT_GE(google.revocations(), revoked + 1) << "killed at " << share * 100 << " % of the removal";
    }
}

} // namespace
} // namespace corvane::testing
