#include "app/state/SyncController.h"

#include "app/state/ErrorText.h"
#include "app/state/LaunchStatus.h"
#include "app/state/WorkerPool.h"
#include "core/notify/AppLog.h"
#include "core/tree/MappingTreeSync.h"
#include "core/tree/OutputFolderAccess.h"

#include <QPointer>

#include <chrono>

namespace corvane {

namespace {

constexpr std::chrono::duration<double> treeLockTimeout{60.0};

bool writesFiles(const MappingRecord& mapping) {
    return mapping.layout == toString(MappingLayout::markdownFiles) && mapping.outputPath.has_value();
}

struct TreeOutcome {
    MappingTreeSync::OutputFolder::Kind folder = MappingTreeSync::OutputFolder::Kind::notApplicable;
    TreeSyncReport report;
};

} // namespace

SyncController::SyncController(LaunchStatus& state) : state_(state) {}

SyncController::~SyncController() = default;

void SyncController::observeAccountChanges() {
    if (changeObserver_ || !state_.storagePaths()) {
        return;
    }
    QPointer<LaunchStatus> state(&state_);
    try {
        changeObserver_ = std::make_unique<ChangeNotification::Observer>(state_.storagePaths()->root, [state] {
            QMetaObject::invokeMethod(
                state,
                [state]() -> QCoro::Task<> {
                    AppLog::write("sync: another process changed the accounts");
                    co_await state->reloadAccounts();
                    if (state) {
                        state->requestReload();
                    }
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception& error) {
        AppLog::write(LogMessage::of("sync: cannot watch for other processes' changes: ", logError(error)));
    }
}

QCoro::Task<> SyncController::checkFolderAccess(std::vector<MappingRecord> mappings) {
    if (!state_.database() || !state_.storagePaths()) {
        co_return;
    }
    QPointer<LaunchStatus> state(&state_);
    std::vector<std::string> needingAccess;
    try {
        auto check = [pool = state_.database()->dbPool(), paths = *state_.storagePaths(),
                      gmail = state_.gmailService(), mappings = std::move(mappings)] {
            const MappingTreeSync trees(pool, paths, *gmail, treeLockTimeout, OutputFolderAccess::isSandboxed());
            std::vector<std::string> ids;
            for (const auto& mapping : mappings) {
                const auto folder = trees.resolveOutputFolder(mapping);
                if (folder.access) {
                    folder.access->stopAccessing();
                }
                if (folder.kind == MappingTreeSync::OutputFolder::Kind::needsAccess) {
                    ids.push_back(mapping.id);
                }
            }
            return ids;
        };
        needingAccess = co_await state_.workers().run(std::move(check));
    } catch (const std::exception& error) {
        AppLog::write(LogMessage::of("folder-access: could not check the output folders: ", logError(error)));
    }
    if (state && !needingAccess.empty()) {
        state->editOutputFolderAccessNeededMappingIds(
            [&](auto& ids) { ids.insert(needingAccess.begin(), needingAccess.end()); });
    }
}

QCoro::Task<> SyncController::syncTrees(std::vector<MappingRecord> mappings, bool logUnchanged) {
    QPointer<LaunchStatus> state(&state_);
    bool wroteAny = false;
    for (auto& mapping : mappings) {
        if (!writesFiles(mapping)) {
            continue;
        }
        co_await writeTree(std::move(mapping), logUnchanged);
        if (!state) {
            co_return;
        }
        wroteAny = true;
    }
    if (wroteAny) {
        co_await state_.refreshSnapshot();
    }
}

QCoro::Task<> SyncController::writeTree(MappingRecord mapping, bool logUnchanged) {
    if (!state_.database() || !state_.storagePaths()) {
        co_return;
    }
    if (state_.writingFilesMappingIds().contains(mapping.id)) {
        rewriteAfterCurrent_.insert(mapping.id);
        co_return;
    }
    QPointer<LaunchStatus> state(&state_);
    do {
        rewriteAfterCurrent_.erase(mapping.id);
        state_.editWritingFilesMappingIds([&](auto& ids) { ids.insert(mapping.id); });
        try {
            auto write = [pool = state_.database()->dbPool(), paths = *state_.storagePaths(),
                          gmail = state_.gmailService(), mapping] {
                    const MappingTreeSync trees(pool, paths, *gmail, treeLockTimeout, OutputFolderAccess::isSandboxed());
                    const auto folder = trees.resolveOutputFolder(mapping);
                    TreeOutcome result{folder.kind, {}};
                    if (folder.access) {
                        result.report = trees.sync(mapping, *folder.access);
                        folder.access->stopAccessing();
                    }
                    return result;
            };
            const TreeOutcome outcome = co_await state_.workers().run(std::move(write));
            if (!state) {
                co_return;
            }
            using Kind = MappingTreeSync::OutputFolder::Kind;
            if (outcome.folder == Kind::needsAccess) {
                state_.editOutputFolderAccessNeededMappingIds([&](auto& ids) { ids.insert(mapping.id); });
            } else if (outcome.folder == Kind::missing) {
                state_.editMissingOutputFolderMappingIds([&](auto& ids) { ids.insert(mapping.id); });
            }
            const auto& report = outcome.report;
            const bool changed = !report.written.empty() || !report.pruned.empty() || !report.modified.empty() ||
                                 !report.errors.empty();
            if (outcome.folder == Kind::available && (changed || logUnchanged)) {
                AppLog::write(LogMessage::of("tree-sync: ", logMapping(mapping), " wrote ", report.written.size(),
                                             ", pruned ", report.pruned.size(), ", modified ",
                                             report.modified.size(), ", failed ", report.errors.size()));
            }
        } catch (const std::exception& error) {
            if (!state) {
                co_return;
            }
            AppLog::write(LogMessage::of("tree-sync: ", logMapping(mapping), " failed: ", logError(error)));
        }
        state_.editWritingFilesMappingIds([&](auto& ids) { ids.erase(mapping.id); });
    } while (rewriteAfterCurrent_.contains(mapping.id));
}

void SyncController::start() {
    started_ = true;
}

void SyncController::reconcileAccounts(const std::vector<AccountRecord>& accounts) {
    std::set<std::string> needing = state_.accountsNeedingReconnect();
    for (const auto& account : accounts) {
        if (account.signedOutAt) {
            needing.insert(account.id);
        } else if (needing.erase(account.id) > 0) {
            AppLog::write(LogMessage::of("auth: ", logEmail(account.email), " signed in elsewhere"));
            state_.dismissReport("connect:" + account.id);
        }
    }
    state_.setAccountsNeedingReconnect(std::move(needing));
}

} // namespace corvane
