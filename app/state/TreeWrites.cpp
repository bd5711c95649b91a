/*
 * Brings the files of Smart Folders up to date from coroutines that hand blocking work to the
 * worker pool and do their bookkeeping between awaits. `syncTrees` claims each accepted id, then
 * runs a few `writeTreeUntilCurrent` loops side by side; each loop calls `writeTree`, which looks
 * up the folder, writes it and records the outcome. Two id sets coordinate this: one marks claimed
 * Smart Folders, the other those asked for again meanwhile. This object may be destroyed during an
 * await, so a `QPointer` is tested before members are used again.
 */
#include "app/state/TreeWrites.h"

#include "app/state/CoroutineFailure.h"
#include "app/state/ErrorText.h"
#include "app/state/Notifications.h"
#include "app/state/OutputFolders.h"
#include "app/state/SignIn.h"
#include "app/state/SmartFolders.h"
#include "app/state/SnapshotReads.h"
#include "app/state/StorageState.h"
#include "app/state/SyncController.h"
#include "app/state/SyncStatus.h"
#include "app/state/WorkerPool.h"
#include "core/notify/AppLog.h"
#include "core/sync/FailureStreaks.h"
#include "core/tree/MappingTreeSync.h"
#include "core/tree/OutputFolderAccess.h"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <deque>

namespace corvane {

namespace {

constexpr std::chrono::duration<double> treeLockTimeout{60.0};
// Each write runs up to twelve conversations of its own and may last minutes the first time:
// at most half the worker pool writes, so other work still finds a thread.
std::size_t concurrentTreeWrites(const QThreadPool& pool) {
    // Half the threads, kept within 1 to 4: 6 threads give 3, 16 give 4. A single thread gives 0,
    // raised to 1, because `syncTrees` takes the front of its queue and needs at least one write
    // started.
    return static_cast<std::size_t>(std::clamp(pool.maxThreadCount() / 2, 1, 4));
}

bool writesFiles(const MappingRecord& mapping) {
    return mapping.layout == toString(MappingLayout::markdownFiles) && mapping.outputPath.has_value();
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const auto& line : lines) {
        // The break goes in only once there is text, so "a" and "b" become two lines with none
        // trailing, and no lines give an empty string.
        if (!joined.empty()) {
            joined += '\n';
        }
        joined += line;
    }
    return joined;
}

// A tree writer that keeps the Gmail service it borrows alive while work uses it.
struct TreeWriter {
    // Declared before `trees` so that it is destroyed after it; `trees` is built on a reference to
    // this service.
    std::shared_ptr<GmailService> gmail;
    MappingTreeSync trees;
};

} // namespace

TreeWrites::TreeWrites(const SyncControllerState& state, FailureStreaks& failures,
                       StorageFullReport reportIfStorageFull, std::stop_token stop)
    : state_(state), failures_(failures), reportIfStorageFull_(std::move(reportIfStorageFull)),
      stop_(std::move(stop)) {}

// The caller must have checked that the database and the storage paths are there, as both are
// dereferenced here.
std::shared_ptr<MappingTreeSync> TreeWrites::makeTreeWriter() const {
    auto writer = std::make_shared<TreeWriter>(TreeWriter{
        state_.signIn.gmailService(),
        MappingTreeSync(state_.storage.database()->dbPool(), *state_.storage.storagePaths(),
                        *state_.signIn.gmailService(), treeLockTimeout, OutputFolderAccess::isSandboxed(),
                        FolderBookmarks::live(), state_.clock, state_.storage.selections())});
    // The returned pointer aims at `trees` but shares ownership of the whole `TreeWriter`, so a
    // job holding it also keeps the Gmail service.
    return {writer, &writer->trees};
}

QCoro::Task<> TreeWrites::checkFolderAccess(std::vector<MappingRecord> mappings) {
    if (!state_.storage.database() || !state_.storage.storagePaths()) {
        co_return;
    }
    QPointer<TreeWrites> self(this);
    // A Smart Folder being written is left out, since its own write records the state of its
    // folder.
    std::erase_if(mappings,
                  [&](const MappingRecord& mapping) { return treeSyncingMappingIds_.contains(mapping.id); });
    std::vector<std::string> needingAccess;
    try {
        auto check = [trees = makeTreeWriter(), mappings = std::move(mappings)] {
            std::vector<std::string> ids;
            for (const auto& mapping : mappings) {
                const auto folder = trees->resolveOutputFolder(mapping);
                // The lookup may have opened access to the folder; only the answer is wanted here,
                // so access is given back at once.
                if (folder.access) {
                    folder.access->stopAccessing();
                }
                if (folder.kind == MappingTreeSync::OutputFolder::Kind::needsAccess) {
                    ids.push_back(mapping.id);
                }
            }
            return ids;
        };
        needingAccess = co_await state_.workers.run(std::move(check));
    } catch (const std::exception& error) {
        // A failed check leaves `needingAccess` empty, so no Smart Folder is marked because of it.
        AppLog::write(LogMessage::of("folder-access: could not check the output folders: ", logError(error)));
    }
    if (self && !needingAccess.empty()) {
        // Ids are only added here; `writeTree` takes one out once its folder proves available.
        state_.outputFolders.editOutputFolderAccessNeededMappingIds(
            [&](auto& ids) { ids.insert(needingAccess.begin(), needingAccess.end()); });
    }
}

QCoro::Task<TreeWrites::IdSet> TreeWrites::syncTrees(std::vector<MappingRecord> mappings, bool alwaysLog) {
    IdSet written;
    if (!state_.storage.database() || !state_.storage.storagePaths()) {
        co_return written;
    }
    QPointer<TreeWrites> self(this);
    const auto trees = makeTreeWriter();
    std::vector<MappingRecord> accepted;
    for (const auto& requested : mappings) {
        if (!writesFiles(requested)) {
            continue;
        }
        // A claimed id is not written twice at once but noted for another round in the loop that
        // holds it. The same id twice in `mappings` takes this path too. The extra write counts in
        // the result of the call that made the claim, not in this one's.
        if (treeSyncingMappingIds_.contains(requested.id)) {
            treeRerunMappingIds_.insert(requested.id);
            continue;
        }
        // All ids are claimed before the first await, including those still waiting for a turn, so
        // a `syncTrees` call arriving during an await finds them taken.
        treeSyncingMappingIds_.insert(requested.id);
        accepted.push_back(requested);
    }
    // A few writes run at once on the worker pool, so a pass waits for little more than its
    // slowest write; Smart Folders sharing an output folder still take turns by its lock file.
    std::deque<QCoro::Task<bool>> running;
    std::size_t started = 0;
    const std::size_t atOnce = concurrentTreeWrites(state_.workers.pool());
    // A task runs as soon as it is called, up to its first suspension, so filling the queue
    // already starts these writes.
    for (; started < accepted.size() && started < atOnce; ++started) {
        running.push_back(writeTreeUntilCurrent(accepted[started], trees, alwaysLog));
    }
    // Writes start and are awaited in the order of `accepted`, so the front of the queue always
    // belongs to `mapping`. With five accepted and two at once, 0 and 1 start, 2 starts when 0 is
    // done, 3 when 1 is done. If 1 ends before 0, its place stays empty until 0 is done.
    for (const auto& mapping : accepted) {
        auto next = std::move(running.front());
        running.pop_front();
        const bool wrote = co_await std::move(next);
        if (!self) {
            co_return written;
        }
        if (wrote) {
            written.insert(mapping.id);
        }
        if (started < accepted.size()) {
            running.push_back(writeTreeUntilCurrent(accepted[started], trees, alwaysLog));
            ++started;
        }
    }
    co_return written;
}

QCoro::Task<bool> TreeWrites::writeTreeUntilCurrent(MappingRecord requested,
                                                    std::shared_ptr<MappingTreeSync> trees, bool alwaysLog) {
    QPointer<TreeWrites> self(this);
    const std::string id = requested.id;
    bool wroteAny = false;
    std::optional<MappingRecord> mapping = std::move(requested);
    while (mapping) {
        auto write = writeTree(*mapping, trees, alwaysLog);
        const bool wrote = co_await std::move(write);
        if (!self) {
            co_return wroteAny;
        }
        wroteAny = wroteAny || wrote;
        // Ends the loop unless a request came in during the write. Several such requests share one
        // entry in the set, so three of them cause one more write.
        mapping.reset();
        if (treeRerunMappingIds_.erase(id) > 0) {
            // Asked for again meanwhile: once more, with the settings as they are now.
            const auto& current = state_.smartFolders.mappings();
            const auto fresh =
                std::find_if(current.begin(), current.end(),
                             [&](const MappingRecord& candidate) { return candidate.id == id; });
            // A Smart Folder that was removed or no longer writes files gets no further round.
            if (fresh != current.end() && writesFiles(*fresh)) {
                mapping = *fresh;
            }
        }
    }
    // No await lies between the last look at the rerun set and this release, so a request cannot
    // slip in and be lost.
    treeSyncingMappingIds_.erase(id);
    co_return wroteAny;
}

QCoro::Task<bool> TreeWrites::writeTree(MappingRecord mapping, std::shared_ptr<MappingTreeSync> trees,
                                        bool alwaysLog) {
    using Kind = MappingTreeSync::OutputFolder::Kind;
    QPointer<TreeWrites> self(this);
    // The job copies what it uses, as it runs on another thread and may outlast this object.
    auto resolve = [trees, mapping] { return trees->resolveOutputFolder(mapping); };
    const MappingTreeSync::OutputFolder folder = co_await state_.workers.run(std::move(resolve));
    if (!self) {
        co_return false;
    }
    switch (folder.kind) {
    case Kind::notApplicable:
        co_return false;
    case Kind::missing:
        state_.outputFolders.editMissingOutputFolderMappingIds([&](IdSet& ids) { ids.insert(mapping.id); });
        co_await state_.snapshotReads.refreshSnapshot();
        co_return false;
    case Kind::needsAccess:
        // Already known to lack access: return quietly, so repeated passes don't log the same line
        // again.
        if (state_.outputFolders.outputFolderAccessNeededMappingIds().contains(mapping.id)) {
            co_return false;
        }
        AppLog::write(LogMessage::of("tree-sync: ", logMapping(mapping), ": no access to ",
                                     mapping.outputPath.value_or(""), "; skipped"));
        state_.outputFolders.editOutputFolderAccessNeededMappingIds(
            [&](IdSet& ids) { ids.insert(mapping.id); });
        co_return false;
    case Kind::available:
        break;
    }

    // The folder is usable, so marks left by earlier passes or by `checkFolderAccess` are
    // withdrawn before writing.
    state_.outputFolders.editMissingOutputFolderMappingIds([&](IdSet& ids) { ids.erase(mapping.id); });
    state_.outputFolders.editOutputFolderAccessNeededMappingIds([&](IdSet& ids) { ids.erase(mapping.id); });
    state_.syncStatus.editWritingFilesMappingIds([&](IdSet& ids) { ids.insert(mapping.id); });
    const OutputFolderAccess access = *folder.access;
    std::optional<TreeSyncReport> report;
    // The lambda refers to this coroutine's locals, which stay alive because it is awaited below.
    // Its error comes back as a value instead of being thrown, so the clean-up after it runs
    // either way.
    auto fallible = [&]() -> QCoro::Task<> {
        auto write = [trees, mapping, access, stop = stop_] {
            return trees->sync(mapping, access, {}, stop);
        };
        report = co_await state_.workers.runWaiting(std::move(write));
    };
    std::exception_ptr failure = co_await failureOf(fallible);
    // Comes before the check of `self`, so folder access is given back even when this object has
    // gone.
    access.stopAccessing();
    if (!self) {
        co_return false;
    }
    state_.syncStatus.editWritingFilesMappingIds([&](IdSet& ids) { ids.erase(mapping.id); });

    // The streak and the posted report share this key, which lets a later success dismiss the
    // report that a failure posted.
    const std::string key = "files:" + mapping.id;
    const auto now = state_.clock.now();
    // A tree write's first failure shows at once: a folder that can never work (a system folder,
    // one without write permission) must not wait for a streak of attempts to say so.
    const bool firstFailure = !failures_.isFailing(key);
    if (failure) {
        AppLog::write(LogMessage::of("tree-sync: ", logMapping(mapping), " failed: ", logError(failure)));
        // A full disk is reported elsewhere, so it neither counts towards this Smart Folder's
        // streak nor posts a second report.
        if (reportIfStorageFull_(failure)) {
            co_return false;
        }
        // `recordFailure` stands first so that it runs every time; behind `firstFailure` it would
        // be skipped and the first failure would go uncounted.
        if (failures_.recordFailure(key, now) || firstFailure) {
            state_.notifications.postReport("The files in " + mapping.displayName + " aren’t updating",
                                            "Corvane keeps trying. " + errorDescription(failure),
                                            NotificationSubject::smartFolder(mapping.id), std::nullopt, key);
        }
        co_return false;
    }
    // A pass that changed nothing stays out of the log unless asked for; drift or cloud-only files
    // alone don't cause a line.
    if (!report->written.empty() || !report->pruned.empty() || !report->modified.empty() ||
        !report->errors.empty() || alwaysLog) {
        AppLog::write(LogMessage::of("tree-sync: ", logMapping(mapping), ": written ", report->written.size(),
                                     ", pruned ", report->pruned.size(), ", modified ",
                                     report->modified.size(), ", drift ", report->drift.size(), ", errors ",
                                     report->errors.size(), ", cloud only ", report->cloudOnly.size()));
    }
    // Errors on single files count as a failure of the whole Smart Folder, although other files
    // may have been written.
    if (!report->errors.empty()) {
        if (failures_.recordFailure(key, now) || firstFailure) {
            state_.notifications.postReport("Some files in " + mapping.displayName + " aren’t updating",
                                            joinedLines(report->errors),
                                            NotificationSubject::smartFolder(mapping.id), std::nullopt, key);
        }
    } else {
        failures_.recordSuccess(key);
        state_.notifications.dismissReport(key);
    }
    // Only written files count: 3 written with 1 error gives true, while 2 pruned and none written
    // gives false.
    co_return !report->written.empty();
}

} // namespace corvane
