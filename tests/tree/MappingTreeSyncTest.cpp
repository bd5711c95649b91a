#include "core/tree/MappingTreeSync.h"

#include "core/storage/ActivityEventRepository.h"
#include "tests/tree/TreeWriterFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Kind = MappingTreeSync::OutputFolder::Kind;

Bytes bytesOf(const std::string& text) {
    const auto* begin = reinterpret_cast<const std::byte*>(text.data());
    return Bytes(begin, begin + text.size());
}

// Bookmarks as a sandboxed system keeps them: opaque bytes that resolve to a folder, maybe
// stale, and scopes that must be stopped once.
class SandboxBookmarks final : public FolderBookmarks {
public:
    std::map<Bytes, Resolution> resolutions;
    bool startSucceeds = true;
    std::optional<Bytes> created = bytesOf("fresh");
    mutable int starts = 0;
    mutable int stops = 0;

    std::optional<Resolution> resolve(const Bytes& bookmark) const override {
        const auto it = resolutions.find(bookmark);
        return it == resolutions.end() ? std::nullopt : std::optional(it->second);
    }
    bool startAccessing(const fs::path&) const override {
        starts += startSucceeds ? 1 : 0;
        return startSucceeds;
    }
    void stopAccessing(const fs::path&) const override { ++stops; }
    std::optional<Bytes> create(const fs::path&) const override { return created; }
    bool isSandboxed() const override { return true; }
};

class MappingTreeSyncTest : public testing::TreeWriterTest {
protected:
    MappingTreeSync treeSync(bool sandboxed) {
        return MappingTreeSync(db.pool(), db.paths, gmail, std::chrono::seconds(1), sandboxed, bookmarks,
                               clock);
    }
    MappingRecord stored() { return *MappingRepository(db.pool()).fetch(mapping.id); }

    SandboxBookmarks bookmarks;
};

TEST_F(MappingTreeSyncTest, NotApplicableWithoutATree) {
    mapping.layout = "emlFilesOnly";
    EXPECT_EQ(treeSync(false).resolveOutputFolder(mapping).kind, Kind::notApplicable);
    mapping.layout = "someFutureLayout";
    EXPECT_EQ(treeSync(false).resolveOutputFolder(mapping).kind, Kind::notApplicable);
    mapping.layout = "markdownFiles";
    mapping.outputPath.reset();
    EXPECT_EQ(treeSync(true).resolveOutputFolder(mapping).kind, Kind::notApplicable);
    EXPECT_EQ(bookmarks.starts, 0);
}

TEST_F(MappingTreeSyncTest, PlainPathWithoutSandbox) {
    fs::create_directories(outputRoot);
    const auto folder = treeSync(false).resolveOutputFolder(mapping);
    ASSERT_EQ(folder.kind, Kind::available);
    EXPECT_EQ(folder.access->url(), outputRoot);
    EXPECT_FALSE(folder.access->hasSecurityScope());

    mapping.outputPathBookmark = bytesOf("unknown");
    EXPECT_EQ(treeSync(false).resolveOutputFolder(mapping).kind, Kind::available)
        << "an unresolved bookmark falls back";
}

TEST_F(MappingTreeSyncTest, VanishedFolderIsMissingAndMarksTheSmartFolderBroken) {
    fs::create_directories(outputRoot.parent_path());
    testing::writeFile(outputRoot, "a file where the folder was");
    mapping.outputPathBookmark = bytesOf("bm");
    bookmarks.resolutions[bytesOf("bm")] = {outputRoot, false};
    EXPECT_EQ(treeSync(true).resolveOutputFolder(mapping).kind, Kind::missing);
    EXPECT_EQ(stored().status, "broken");
    EXPECT_EQ(bookmarks.stops, 1) << "the started scope is stopped before returning";
    EXPECT_EQ(treeSync(true).resolveOutputFolder(mapping).kind, Kind::missing);
}

TEST_F(MappingTreeSyncTest, SandboxNeedsAStartedScope) {
    fs::create_directories(outputRoot);
    EXPECT_EQ(treeSync(true).resolveOutputFolder(mapping).kind, Kind::needsAccess) << "no bookmark";
    mapping.outputPathBookmark = bytesOf("bm");
    bookmarks.resolutions[bytesOf("bm")] = {outputRoot, false};
    bookmarks.startSucceeds = false;
    EXPECT_EQ(treeSync(true).resolveOutputFolder(mapping).kind, Kind::needsAccess) << "scope refused";
    EXPECT_EQ(stored().status, "active");
}

TEST_F(MappingTreeSyncTest, StaleBookmarkIsRefreshedOnlyInTheSandbox) {
    const auto moved = db.directory.path() / "Moved";
    fs::create_directories(moved);
    mapping.outputPathBookmark = bytesOf("old");
    saveMapping();
    bookmarks.resolutions[bytesOf("old")] = {moved, true};

    const auto plain = treeSync(false).resolveOutputFolder(mapping);
    ASSERT_EQ(plain.kind, Kind::available);
    EXPECT_EQ(stored().outputPathBookmark, bytesOf("old"));

    const auto sandboxed = treeSync(true).resolveOutputFolder(mapping);
    ASSERT_EQ(sandboxed.kind, Kind::available);
    EXPECT_EQ(sandboxed.access->url(), moved) << "the tree follows the folder the user moved";
    EXPECT_TRUE(sandboxed.access->bookmarkIsStale());
    EXPECT_TRUE(sandboxed.access->hasSecurityScope());
    EXPECT_EQ(stored().outputPathBookmark, bytesOf("fresh"));
    EXPECT_EQ(stored().outputPath, outputRoot.string());

    bookmarks.created.reset();
    mapping = stored();
    mapping.outputPathBookmark = bytesOf("old");
    saveMapping();
    EXPECT_EQ(treeSync(true).resolveOutputFolder(mapping).kind, Kind::available);
    EXPECT_EQ(stored().outputPathBookmark, bytesOf("old")) << "a failed refresh keeps the old bookmark";
}

TEST_F(MappingTreeSyncTest, DriftBecomesOneActivityEvent) {
    addMessage("m1", "t1", "Invoice", 1'700'000'100);
    fs::create_directories(outputRoot);
    testing::writeFile(outputRoot / "a.txt", "x");
    testing::writeFile(outputRoot / "b.txt", "x");
    const auto sync = treeSync(false);
    const auto folder = sync.resolveOutputFolder(mapping);
    const auto report = sync.sync(mapping, *folder.access);
    folder.access->stopAccessing();
    EXPECT_EQ(report.drift, (std::vector<std::string>{"a.txt", "b.txt"}));
    const auto events = ActivityEventRepository(db.pool()).fetchRecent(10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].category, "tree");
    EXPECT_EQ(events[0].message, "Drift in Receipts: 2 unowned file(s)");
    EXPECT_EQ(events[0].details, "a.txt, b.txt");

    fs::remove(outputRoot / "a.txt");
    fs::remove(outputRoot / "b.txt");
    sync.sync(mapping, *folder.access);
    EXPECT_EQ(ActivityEventRepository(db.pool()).fetchRecent(10).size(), 1u) << "no drift, no event";
}

TEST_F(MappingTreeSyncTest, OneDriftEventNamesTheFirstFilesAndCountsTheRest) {
    fs::create_directories(outputRoot);
    const auto total = MappingTreeSync::maxDriftEntriesPerEvent + 7;
    for (std::size_t i = 0; i < total; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03zu.txt", i);
        testing::writeFile(outputRoot / name, "x");
    }
    const auto sync = treeSync(false);
    const auto folder = sync.resolveOutputFolder(mapping);
    const auto report = sync.sync(mapping, *folder.access);
    folder.access->stopAccessing();
    EXPECT_EQ(report.drift.size(), total);
    const auto events = ActivityEventRepository(db.pool()).fetchRecent(10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "Drift in Receipts: " + std::to_string(total) + " unowned file(s)");
    const auto details = events[0].details.value_or("");
    EXPECT_TRUE(details.starts_with("f000.txt, f001.txt, ")) << details;
    EXPECT_TRUE(details.ends_with("f019.txt, \u2026 and 7 more")) << details;
    EXPECT_EQ(details.find("f020.txt"), std::string::npos);
}

TEST_F(MappingTreeSyncTest, DriftScanNeverEntersTheStorageRoot) {
    // An old Smart Folder whose folder holds the storage root: the scan lists what is beside the
    // root, never the database files in it.
    mapping.outputPath = db.directory.path().string();
    saveMapping();
    testing::writeFile(db.directory.path() / "beside.txt", "x");
    const auto sync = treeSync(false);
    const auto folder = sync.resolveOutputFolder(mapping);
    ASSERT_EQ(folder.kind, Kind::available);
    const auto report = sync.sync(mapping, *folder.access);
    folder.access->stopAccessing();
    for (const auto& path : report.drift) {
        EXPECT_FALSE(path.starts_with("root/")) << path;
    }
    EXPECT_NE(std::find(report.drift.begin(), report.drift.end(), "beside.txt"), report.drift.end());
}

} // namespace
} // namespace corvane
