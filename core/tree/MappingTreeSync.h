#pragma once

#include "core/gmail/GmailService.h"
#include "core/model/Records.h"
#include "core/platform/Clock.h"
#include "core/storage/DatabasePool.h"
#include "core/storage/StoragePaths.h"
#include "core/tree/FolderBookmarks.h"
#include "core/tree/OutputFolderAccess.h"
#include "core/tree/TreeSyncWriter.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace corvane {

// Decides whether a Smart Folder's tree can be written now, and writes it into the opened folder.
class MappingTreeSync {
public:
    struct OutputFolder {
        enum class Kind { available, notApplicable, missing, needsAccess };
        Kind kind = Kind::notApplicable;
        // available only; its scope, when one was started, is still open.
        std::optional<OutputFolderAccess> access;

        bool operator==(const OutputFolder&) const = default;
    };

    // `selections` as TreeSyncWriter takes it.
    MappingTreeSync(std::shared_ptr<DatabasePool> dbPool, StoragePaths storagePaths, GmailService& gmail,
                    std::chrono::duration<double> lockTimeout, bool requiresSecurityScope,
                    const FolderBookmarks& bookmarks = FolderBookmarks::live(),
                    Clock& clock = SystemClock::shared(), std::shared_ptr<SelectionCache> selections = {});

    // Never throws; marks a vanished folder's Smart Folder broken and refreshes a stale bookmark
    // when a scope is required.
    OutputFolder resolveOutputFolder(const MappingRecord& mapping) const;

    // How many unowned files one drift event names; the rest are only counted.
    static constexpr std::size_t maxDriftEntriesPerEvent = 20;

    // Writes the tree and records drift as an activity event; neither starts nor stops the scope.
    // Writes nothing for a Smart Folder stored as broken-label.
    TreeSyncReport sync(const MappingRecord& mapping, const OutputFolderAccess& access,
                        const TreeSyncWriter::ProgressCallback& progress = {},
                        std::stop_token stop = {}) const;

    const TreeSyncWriter& writer() const { return writer_; }

private:
    std::shared_ptr<DatabasePool> dbPool_;
    TreeSyncWriter writer_;
    bool requiresSecurityScope_;
    const FolderBookmarks* bookmarks_;
    Clock* clock_;
};

} // namespace corvane
