#include "core/tree/MappingTreeSync.h"

#include "core/storage/ActivityEventRepository.h"
#include "core/storage/MappingRepository.h"

#include <algorithm>

namespace corvane {

using Kind = MappingTreeSync::OutputFolder::Kind;

MappingTreeSync::MappingTreeSync(std::shared_ptr<DatabasePool> dbPool, StoragePaths storagePaths,
                                 GmailService& gmail, std::chrono::duration<double> lockTimeout,
                                 bool requiresSecurityScope, const FolderBookmarks& bookmarks, Clock& clock,
                                 std::shared_ptr<SelectionCache> selections)
    : dbPool_(dbPool), writer_(dbPool, std::move(storagePaths), gmail, lockTimeout, TreeFileAccess::live(),
                               clock, std::move(selections)),
      requiresSecurityScope_(requiresSecurityScope), bookmarks_(&bookmarks), clock_(&clock) {}

MappingTreeSync::OutputFolder MappingTreeSync::resolveOutputFolder(const MappingRecord& mapping) const {
    // An unknown stored layout writes no tree.
    if (mappingLayoutFromString(mapping.layout) != MappingLayout::markdownFiles || !mapping.outputPath) {
        return {Kind::notApplicable, std::nullopt};
    }
    auto access = OutputFolderAccess::open(*mapping.outputPath, mapping.outputPathBookmark, *bookmarks_);
    if (requiresSecurityScope_ && !access.hasSecurityScope()) {
        return {Kind::needsAccess, std::nullopt};
    }
    switch (OutputFolderAccess::probe(access.url().string())) {
    case OutputFolderAccess::Probe::absent:
        access.stopAccessing();
        try {
            MappingRepository(dbPool_).updateStatus(mapping.id, toString(MappingStatus::broken));
        } catch (const std::exception&) {
            // Best effort: the folder is missing either way.
        }
        return {Kind::missing, std::nullopt};
    case OutputFolderAccess::Probe::denied:
        access.stopAccessing();
        return {Kind::needsAccess, std::nullopt};
    case OutputFolderAccess::Probe::directory:
        break;
    }
    if (requiresSecurityScope_ && access.bookmarkIsStale()) {
        if (const auto bookmark = access.freshBookmark()) {
            try {
                MappingRepository(dbPool_).updateOutputBookmark(mapping.id, *bookmark);
            } catch (const std::exception&) {
                // Best effort: the stale bookmark still resolved this time.
            }
        }
    }
    return {Kind::available, access};
}

TreeSyncReport MappingTreeSync::sync(const MappingRecord& mapping, const OutputFolderAccess& access,
                                     const TreeSyncWriter::ProgressCallback& progress,
                                     std::stop_token stop) const {
    // A Smart Folder whose Gmail label is gone keeps its files as they are until it is edited:
    // what is stored no longer says what the label held.
    const std::optional<MappingRecord> stored = MappingRepository(dbPool_).fetch(mapping.id);
    if (stored && stored->status == toString(MappingStatus::brokenLabel)) {
        return {};
    }
    const auto now = clock_->now();
    auto report = writer_.sync(mapping, access.url(), now, progress, std::move(stop));
    if (!report.drift.empty()) {
        // One row names the first few files and counts the rest: a folder such as a home folder
        // would otherwise store every file in it in the database.
        std::string details;
        const auto named = std::min(report.drift.size(), maxDriftEntriesPerEvent);
        for (std::size_t i = 0; i < named; ++i) {
            if (!details.empty()) {
                details += ", ";
            }
            details += report.drift[i];
        }
        if (named < report.drift.size()) {
            details += ", \u2026 and " + std::to_string(report.drift.size() - named) + " more";
        }
        try {
            ActivityEventRepository(dbPool_).record("tree",
                                                    "Drift in " + mapping.displayName + ": " +
                                                        std::to_string(report.drift.size()) +
                                                        " unowned file(s)",
                                                    details, clock_->now());
        } catch (const std::exception&) {
            // Best effort: the report still carries the drift.
        }
    }
    return report;
}

} // namespace corvane
