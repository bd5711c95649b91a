/*
 * Keeps Smart Folders in step with Gmail, in scheduled passes and one folder at a time on request.
 * A loop thread asks for a step, tick() runs the pass on the GUI thread and answers with the delay
 * to the next one. For each due account runPass() applies the Gmail history on a worker, retries
 * broken folders, writes the trees and publishes what changed, then records success or handles the
 * failure. Folders being worked on are marked in the sync status, and a pass leaves out those
 * already marked. Coroutines test a QPointer after their awaits because the controller may be gone
 * by then.
 */
#include "app/state/SyncController.h"

#include "app/state/Accounts.h"
#include "app/state/AppSettings.h"
#include "app/state/CoroutineFailure.h"
#include "app/state/Notifications.h"
#include "app/state/OnGuiThread.h"
#include "app/state/OutputFolders.h"
#include "app/state/SignIn.h"
#include "app/state/SmartFolders.h"
#include "app/state/SnapshotReads.h"
#include "app/state/StateActions.h"
#include "app/state/StorageState.h"
#include "app/state/SummarizationController.h"
#include "app/state/SyncStatus.h"
#include "app/state/WorkerPool.h"
#include "core/gmail/FakeGmailService.h"
#include "core/notify/AppLog.h"
#include "core/sync/GmailSyncEngine.h"

#include <QPointer>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace corvane {

namespace {

// The two policies differ only in their last value: this one paces the accounts' passes, the other
// the retries after failures.
const SyncBackoffPolicy passPolicy{std::chrono::duration<double>(30.0), std::chrono::duration<double>(3600.0),
                                   0.2};
const SyncBackoffPolicy retryPolicy{std::chrono::duration<double>(30.0),
                                    std::chrono::duration<double>(3600.0), 0.0};

} // namespace

// Members are built in the order the class declares them, not in the order of this list.
// treeWrites_ takes failures_ and a token from stop_, so both have to be declared before it.
SyncController::SyncController(SyncControllerState state)
    : state_(std::move(state)), schedule_(passPolicy),
      failures_(std::chrono::duration<double>(1800.0), 3, retryPolicy),
      accountChangeWatcher_(state_.storage, state_.snapshotReads),
      treeWrites_(
          state_, failures_, [this](const std::exception_ptr& error) { return reportIfStorageFull(error); },
          stop_.get_token()) {}

SyncController::~SyncController() {
    // Comes first so that worker jobs holding a token from stop_ hear of the end before this
    // thread waits for the loop.
    stop_.request_stop();
    // Returns once the loop thread has ended; it never waits on this thread without a stop token.
    loop_.stop();
}

// Needs an open database: runPass() and syncSmartFolder() test for one before calling. The engine
// is shared because worker jobs keep their own hold on it.
std::shared_ptr<GmailSyncEngine> SyncController::makeEngine() const {
    return std::make_shared<GmailSyncEngine>(state_.storage.database()->dbPool(),
                                             state_.signIn.gmailService());
}

void SyncController::start() {
    // A second start is ignored, so there is one loop and one set of triggers.
    if (loop_.isRunning()) {
        return;
    }
    QPointer<SyncController> self(this);
    // Without system events the loop still runs, on its delays alone.
    if (SystemEvents* events = state_.systemEvents()) {
        triggers_ = std::make_unique<SystemSyncTriggers>(
            *events,
            [self] {
                if (self) {
                    self->handleSystemTrigger();
                }
            },
            [self](bool online) {
                if (self) {
                    self->handleOnlineChange(online);
                }
            });
    }
    // The loop calls its step on a thread of its own; the step runs tick() on the GUI thread
    // and waits for its answer, or for the loop to stop.
    struct Answer {
        std::mutex mutex;
        // The _any kind is needed because the plain condition variable has no wait that takes a
        // stop token.
        std::condition_variable_any ready;
        // Empty until tick() has answered. The wait tests this value, so an answer given before
        // the wait begins isn't lost and a stray wake-up isn't taken for one.
        std::optional<double> seconds;
    };
    // Read here on the GUI thread, so the loop thread has a delay to fall back on without touching
    // the controller.
    const double base = schedule_.policy().baseInterval.count();
    loop_.start([self, base](std::stop_token stop) -> SyncLoop::Delay {
        // Shared because the step may return on a stop while the GUI side has yet to write its
        // answer.
        auto answer = std::make_shared<Answer>();
        onGuiThread(self, [answer, base](SyncController& controller) {
            // A lambda without captures: parameters are copied into the coroutine and survive its
            // suspensions, while captures would go with the temporary lambda.
            [](QPointer<SyncController> controller, std::shared_ptr<Answer> answer,
               double base) -> QCoro::Task<> {
                double seconds = base;
                if (controller) {
                    seconds = co_await controller->tick();
                }
                {
                    std::lock_guard lock(answer->mutex);
                    answer->seconds = seconds;
                }
                answer->ready.notify_all();
            }(&controller, answer, base);
        });
        std::unique_lock lock(answer->mutex);
        // False only when a stop was requested before an answer came.
        if (!answer->ready.wait(lock, stop, [&] { return answer->seconds.has_value(); })) {
            return SyncLoop::Delay(base);
        }
        return SyncLoop::Delay(*answer->seconds);
    });
}

// Gives the seconds until the next step: the base interval while paused or if the controller went
// away, else what the schedule says after the pass.
QCoro::Task<double> SyncController::tick() {
    QPointer<SyncController> self(this);
    const double base = schedule_.policy().baseInterval.count();
    // While paused the loop keeps ticking but runs no pass.
    if (state_.syncStatus.isSyncPaused()) {
        co_return base;
    }
    co_await runPass();
    if (!self) {
        co_return base;
    }
    co_return schedule_.nextDueDelay(state_.clock.now()).count();
}

QCoro::Task<> SyncController::runPass() {
    if (!state_.storage.database()) {
        co_return;
    }
    QPointer<SyncController> self(this);
    const auto engine = makeEngine();
    // Copied because the published accounts can change while the pass is suspended.
    std::vector<AccountRecord> accounts;
    for (const auto& account : state_.accounts.accounts()) {
        if (account.id != FakeGmailService::accountId) {
            accounts.push_back(account);
        }
    }
    // One time serves the due test of the whole pass. An account due 5 seconds after the start is
    // left for a later pass, even if its turn comes 20 seconds in.
    const auto passTime = state_.clock.now();
    for (const auto& account : accounts) {
        if (!schedule_.isDue(account.id, passTime)) {
            continue;
        }
        std::vector<MappingRecord> mappings;
        for (const auto& mapping : state_.smartFolders.mappings()) {
            const auto named = mapping.accountIds();
            // A folder that names two accounts is taken in the turn of each. One already being
            // synced, for instance by syncSmartFolder(), is left out.
            if (std::find(named.begin(), named.end(), account.id) != named.end() &&
                !state_.syncStatus.syncingMappingIds().contains(mapping.id)) {
                mappings.push_back(mapping);
            }
        }
        // An account without folders to sync records neither success nor failure.
        if (mappings.empty()) {
            continue;
        }
        std::vector<std::string> ids;
        for (const auto& mapping : mappings) {
            ids.push_back(mapping.id);
        }
        // Marked before the first suspension, so code that runs meanwhile sees these folders as
        // busy. The marks come off below after success and failure alike.
        state_.syncStatus.editSyncingMappingIds(
            [&](IdSet& syncing) { syncing.insert(ids.begin(), ids.end()); });

        // Lives outside the lambda so that trees written before a later step failed still reach
        // the summariser.
        IdSet written;
        auto fallible = [&]() -> QCoro::Task<> {
            auto apply = [engine, account, now = state_.clock.now(), stop = stop_.get_token()] {
                engine->applyHistory(account, now, stop);
            };
            co_await state_.workers.runWaiting(std::move(apply));
            // Such a return ends only this lambda; the same test after failureOf() ends the pass.
            if (!self) {
                co_return;
            }
            // Before the tree writes, so a folder repaired here is written in the same pass. A
            // folder that fails is handled in there and doesn't fail the account.
            co_await retryBrokenSmartFolders(mappings, engine);
            if (!self) {
                co_return;
            }
            written = co_await treeWrites_.syncTrees(mappings, false);
            if (!self) {
                co_return;
            }
            // Only what changed is read again: after a step that stored nothing but the history
            // cursor, the accounts alone.
            const SnapshotReads::StoredChanges changes =
                co_await state_.snapshotReads.storedChangesSincePublished();
            if (!self) {
                co_return;
            }
            if (changes.snapshot) {
                const RefreshResult reloaded = co_await state_.snapshotReads.refreshSnapshot();
                if (!self) {
                    co_return;
                }
                if (reloaded.failed()) {
                    // The reload hands its failure back as a value; thrown here, it keeps the
                    // account from being recorded as synced.
                    std::rethrow_exception(reloaded.error);
                }
            } else if (changes.accounts) {
                co_await state_.snapshotReads.reloadAccounts();
                if (!self) {
                    co_return;
                }
            }
            // Reached only when no step above threw, so a partly done account keeps its failure
            // record and its reports.
            failures_.recordSuccess("account:" + account.id);
            state_.notifications.dismissReport("sync-account:" + account.id);
            state_.notifications.dismissReport(std::string(storageFullReportKey));
            schedule_.recordSuccess(account.id, state_.clock.now());
            recordLastSync();
            state_.syncStatus.editLastSyncByAccount(
                [&](auto& times) { times[account.id] = state_.clock.now(); });
        };
        std::exception_ptr failure = co_await failureOf(fallible);
        if (!self) {
            co_return;
        }
        if (failure) {
            auto handling = handleAccountFailure(account, failure);
            co_await std::move(handling);
            if (!self) {
                co_return;
            }
            // Publishes whatever was stored before the failure. The result isn't examined, as the
            // account's failure has been handled already.
            co_await state_.snapshotReads.refreshSnapshot();
            if (!self) {
                co_return;
            }
        }
        unmarkSyncing(ids);
        // An account that has to be reconnected is spared the label request.
        if (!state_.signIn.accountsNeedingReconnect().contains(account.id)) {
            refreshLabelsIfStale(account);
        }
        // Not awaited, so the next account doesn't wait for the summaries.
        startAutoSummarize(std::move(written));
    }
}

// Failures come out as exceptions; both callers run it under failureOf().
QCoro::Task<> SyncController::syncMappingFromGmail(std::shared_ptr<GmailSyncEngine> engine,
                                                   MappingRecord mapping) {
    QPointer<SyncController> self(this);
    // Progress only asks for a throttled reload on the GUI thread.
    GmailSyncEngine::Progress progress = [self](std::size_t, std::size_t) {
        onGuiThread(self,
                    [](SyncController& controller) { controller.state_.snapshotReads.reloadForProgress(); });
    };
    // Everything the job needs is copied in, so it never reaches for the controller from the
    // worker.
    auto sync = [engine, mapping, now = state_.clock.now(), progress, stop = stop_.get_token()] {
        engine->sync(mapping, now, progress, stop);
    };
    co_await state_.workers.runWaiting(std::move(sync));
}

QCoro::Task<> SyncController::retryBrokenSmartFolders(std::vector<MappingRecord> mappings,
                                                      std::shared_ptr<GmailSyncEngine> engine) {
    QPointer<SyncController> self(this);
    for (const auto& mapping : mappings) {
        // Only a broken folder is retried, and only when its output folder isn't missing and its
        // own wait, kept under "sync:" and its id, is over.
        if (mapping.status != toString(MappingStatus::broken) ||
            state_.outputFolders.missingOutputFolderMappingIds().contains(mapping.id) ||
            !failures_.isDue("sync:" + mapping.id, state_.clock.now())) {
            continue;
        }
        auto fallible = [&]() -> QCoro::Task<> { co_await syncMappingFromGmail(engine, mapping); };
        std::exception_ptr failure = co_await failureOf(fallible);
        if (!self) {
            co_return;
        }
        if (failure) {
            // Handled per folder instead of thrown, so the remaining folders still get their turn.
            auto handling = handleSmartFolderFailure(mapping, failure);
            co_await std::move(handling);
            if (!self) {
                co_return;
            }
        } else {
            clearSmartFolderFailure(mapping);
        }
    }
}

// Syncs one folder right away, without consulting the pause, the schedule or the wait after
// earlier failures.
QCoro::Task<> SyncController::syncSmartFolder(MappingRecord mapping) {
    if (!state_.storage.database()) {
        co_return;
    }
    QPointer<SyncController> self(this);
    state_.syncStatus.editSyncingMappingIds([&](IdSet& syncing) { syncing.insert(mapping.id); });
    const auto engine = makeEngine();
    IdSet written;
    auto fallible = [&]() -> QCoro::Task<> {
        co_await syncMappingFromGmail(engine, mapping);
        if (!self) {
            co_return;
        }
        // The Gmail part is done, so its old failure goes now; if the tree write or the reload
        // then fails, that is handled below as a new one.
        clearSmartFolderFailure(mapping);
        // g++ 12 mishandles temporaries inside a co_await expression: name the list first.
        std::vector<MappingRecord> single{mapping};
        written = co_await treeWrites_.syncTrees(std::move(single), false);
        if (!self) {
            co_return;
        }
        const RefreshResult reloaded = co_await state_.snapshotReads.refreshSnapshot();
        if (!self) {
            co_return;
        }
        if (reloaded.failed()) {
            std::rethrow_exception(reloaded.error);
        }
        // Only the overall sync time is recorded here. The account's schedule and last sync time
        // stay as they were, so its next pass isn't put off.
        state_.notifications.dismissReport(std::string(storageFullReportKey));
        recordLastSync();
    };
    std::exception_ptr failure = co_await failureOf(fallible);
    if (!self) {
        co_return;
    }
    if (failure) {
        auto handling = handleSmartFolderFailure(mapping, failure);
        co_await std::move(handling);
        if (!self) {
            co_return;
        }
        co_await state_.snapshotReads.refreshSnapshot();
        if (!self) {
            co_return;
        }
    }
    const std::vector<std::string> ids{mapping.id};
    // Unmarked before the summaries start, so a pass can take the folder while they run.
    unmarkSyncing(ids);
    // Awaited, unlike in runPass(): this task ends only after autoSummarize() has.
    co_await state_.summarization().autoSummarize(std::move(written));
}

// Pausing doesn't cut short a pass under way, because tick() looks at the flag only before it
// starts one.
void SyncController::setPaused(bool paused) {
    if (paused == state_.syncStatus.isSyncPaused()) {
        return;
    }
    state_.syncStatus.setIsSyncPaused(paused);
    state_.settings.setSyncPaused(paused);
    AppLog::write(paused ? "sync: auto-sync paused" : "sync: auto-sync resumed");
    if (!paused) {
        // Resuming wakes the loop rather than letting the current delay run out.
        loop_.wake();
    }
}

void SyncController::recordLastSync() {
    // Read once so that the status and the settings hold the same time.
    const auto now = state_.clock.now();
    state_.syncStatus.setLastSyncAt(now);
    state_.settings.setLastSyncAt(now);
}

void SyncController::handleSystemTrigger() {
    // The schedule decides whether the event counts; only then is the loop woken early.
    if (schedule_.recordSystemTrigger(state_.clock.now())) {
        loop_.wake();
    }
}

// Only the displayed state changes: coming online doesn't wake the loop from here.
void SyncController::handleOnlineChange(bool online) {
    state_.syncStatus.setIsOffline(!online);
}

void SyncController::unmarkSyncing(const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        state_.syncStatus.editSyncingMappingIds([&](IdSet& syncing) { syncing.erase(id); });
    }
}

void SyncController::refreshLabelsIfStale(const AccountRecord& account) {
    const auto& refreshed = state_.accounts.labelsRefreshedAt();
    const auto at = refreshed.find(account.id);
    // An account with no recorded refresh counts as stale, and so does one whose age has just
    // reached the limit.
    if (at != refreshed.end() &&
        state_.clock.now() - at->second < std::chrono::duration<double>(labelRefreshMaxAgeSeconds)) {
        return;
    }
    if (auto* actions = state_.actions()) {
        actions->refreshLabels(std::vector<std::string>{account.id});
    }
}

void SyncController::startAutoSummarize(IdSet written) {
    // The task is dropped on purpose: a QCoro coroutine runs on without its handle.
    state_.summarization().autoSummarize(std::move(written));
}

} // namespace corvane
