// Start-up over storage in trouble: each case ends with a message naming the path, leaves
// every file as it was and never hangs.
#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>

#include <sqlite3.h>

#include <filesystem>

namespace corvane::testing {
namespace {

TEST(BadStorage, ADatabaseLockedByAnotherWriterFailsAfterTheBusyTimeout) {
    StateTestFixture fixture;
    fixture.database();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((fixture.root() / "metadata.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    fixture.start();
    const StoragePhase& phase = fixture.state->storage().storagePhase();
    ASSERT_TRUE(phase.isFailed());
    EXPECT_NE(phase.message.find((fixture.root() / "metadata.sqlite").string()), std::string::npos)
        << phase.message;
    EXPECT_NE(phase.message.find("locked"), std::string::npos) << phase.message;

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    await(fixture.state->launchWork().prepare());
    EXPECT_TRUE(fixture.state->storage().storagePhase().isReady());
}

TEST(BadSettings, ASettingsFileThatCannotBeWrittenIsReportedOnceWithItsPath) {
    AppSettings settings;
    const QString file = settings.fileName();
    // A folder where the file belongs: no user, not even root, can write it.
    std::filesystem::remove(file.toStdString());
    ASSERT_TRUE(std::filesystem::create_directories(file.toStdString()));
    QSignalSpy failures(&settings, &AppSettings::saveFailed);

    settings.setSyncPaused(true);
    settings.setSyncPaused(false);
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(failures.front().front().toString(), file);
    std::filesystem::remove_all(file.toStdString());
}

} // namespace
} // namespace corvane::testing
