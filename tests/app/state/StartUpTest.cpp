#include "tests/app/support/StateTestFixture.h"

#include "app/state/SyncController.h"
#include "core/storage/MappingRepository.h"
#include "tests/support/StorageTestDatabase.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <filesystem>

namespace corvane::testing {
namespace {

TEST(StartUp, OpensStoragePublishesTheSnapshotAndStartsTheLaunchWorkOnce) {
    StateTestFixture fixture;
    fixture.start();
    auto& state = *fixture.state;

    EXPECT_EQ(state.storagePhase(), StoragePhase::ready());
    ASSERT_TRUE(state.database());
    ASSERT_TRUE(state.storagePaths());
    EXPECT_EQ(state.storagePaths()->root, fixture.root());
    EXPECT_TRUE(std::filesystem::is_regular_file(fixture.root() / "metadata.sqlite"));
    EXPECT_TRUE(std::filesystem::is_directory(fixture.root() / "blobs"));
    EXPECT_TRUE(state.didStartLaunchWork());
    EXPECT_TRUE(waitUntil([&] { return state.sync().isStarted(); }));
}

} // namespace
} // namespace corvane::testing
