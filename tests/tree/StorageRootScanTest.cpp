#include "core/storage/SettingRepository.h"
#include "core/tree/OutputFolderValidator.h"
#include "core/tree/TreeFiles.h"
#include "tests/support/PosixLocks.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The running program's database, and a second SQLite client (the command-line tool) on it.
class StorageRootScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        SettingRepository(db.pool()).set("first", "owner");
        ASSERT_FALSE(locks().empty()) << "SQLite holds its shared-memory lock while the database is open";
    }
    fs::path shm() const { return db.paths.databaseURL().string() + "-shm"; }
    std::vector<std::string> locks() const { return testing::heldPosixLocks(shm()); }

    // A second client reads and writes; the running program must still see its own data.
    void secondClientReadsAndWrites() {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(db.paths.databaseURL().c_str(), &other), SQLITE_OK);
        sqlite3_busy_timeout(other, 5000);
        EXPECT_EQ(sqlite3_exec(other, "SELECT count(*) FROM settings", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other, "INSERT INTO settings(key, value) VALUES('tool', 'second')", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(other);
        sqlite3_close(other);
        EXPECT_EQ(SettingRepository(db.pool()).value("owner"), "first");
        EXPECT_EQ(SettingRepository(db.pool()).value("tool"), "second");
    }

    testing::StorageTestDatabase db;
};

TEST_F(StorageRootScanTest, ScansOverTheStorageRootLeaveSQLitesLocksInPlace) {
    const auto before = locks();
    // The folder holding the root, as an old Smart Folder's folder might: the drift scan and
    // the "isn't empty" listing both walk over it.
    regularFiles(db.directory.path(), {}, db.paths.root);
    regularFiles(db.directory.path(), {});
    OutputFolderValidator::visibleEntries(db.paths.root);
    OutputFolderValidator::visibleEntries(db.directory.path());
    EXPECT_EQ(locks(), before);
    secondClientReadsAndWrites();
}

TEST_F(StorageRootScanTest, ClosingAnyDescriptorOfTheFilesDropsTheLocks) {
    // What this suite guards against: one open and close, as a content sniffer does.
    const int descriptor = ::open(shm().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ::close(descriptor);
    EXPECT_TRUE(locks().empty());
}

} // namespace
} // namespace corvane
