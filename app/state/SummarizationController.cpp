/*
 * A run starts on the GUI thread, does its work in the engine on a worker, and comes back to the
 * GUI thread to record its outcome, write the tree and reload the snapshot. The Smart Folder's id
 * stays in the summarising set for all of that, which is what keeps a second run out. The
 * controller can be destroyed during an await, so the coroutines hold a QPointer to it and test it
 * before touching members again. With the script runner, the worker also asks the GUI thread
 * whether the script is ready.
 */
#include "app/state/SummarizationController.h"

#include "app/state/CoroutineFailure.h"
#include "app/state/ErrorText.h"
#include "app/state/Notifications.h"
#include "app/state/SignIn.h"
#include "app/state/SmartFolders.h"
#include "app/state/SnapshotReads.h"
#include "app/state/StorageState.h"
#include "app/state/Summaries.h"
#include "app/state/SyncController.h"
#include "app/state/WorkerPool.h"
#include "core/notify/AppLog.h"
#include "core/summarize/ProcessSummarizeRunner.h"
#include "core/summarize/SummarizeEngine.h"
#include "core/summarize/UserScriptSummarizeRunner.h"
#include "core/tree/OutputFolderAccess.h"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <future>

namespace corvane {

namespace {

// Asked by the script runner on its worker before each run: waits for the GUI thread's answer,
// or gives up once the controller is gone (the GUI thread may then never answer).
std::optional<std::string> askOnGuiThread(QPointer<SummarizationController> controller,
                                          const std::shared_ptr<std::atomic<bool>>& alive) {
    // Shared with the queued call, because the worker may give up and return before that call
    // runs; setting the value then still has a promise to write to.
    auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
    auto answer = promise->get_future();
    bool queued = QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [controller, promise]() -> void {
            [](QPointer<SummarizationController> self,
               std::shared_ptr<std::promise<std::optional<std::string>>> reply) -> QCoro::Task<> {
                // An answer is given even without a controller, so that a worker still waiting
                // here is released.
                if (!self) {
                    reply->set_value(std::string(SummarizationController::installMessage));
                    co_return;
                }
                auto update = self->updateScriptState();
                co_await std::move(update);
                // The controller may have gone during the check; scriptReadiness accepts the null
                // pointer and returns the install message.
                reply->set_value(SummarizationController::scriptReadiness(self));
            }(controller, promise);
        },
        Qt::QueuedConnection);
    // Waits in slices of 50 ms so that a cleared alive flag is noticed between them. If the call
    // could not be queued, the loop is skipped, since nothing would ever fulfil the promise.
    while (queued && answer.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout) {
        if (!alive->load()) {
            queued = false;
        }
    }
    return queued ? answer.get() : std::string(SummarizationController::installMessage);
}

} // namespace

SummarizationController::SummarizationController(SummarizationState state)
    : SummarizationController(std::move(state),
                              {OutputFolderAccess::isSandboxed() ? SummarizeRunnerChoice::userScript
                                                                 : SummarizeRunnerChoice::process}) {}

// presets_ is built from the references in state_, so state_ must stay declared before it: members
// are initialised in declaration order.
SummarizationController::SummarizationController(SummarizationState state, SummarizeRunnerSetup runner)
    : state_(std::move(state)), usesSummarizerScript_(runner.choice == SummarizeRunnerChoice::userScript),
      runnerClock_(runner.clock), presets_({state_.workers, state_.clock, state_.storage, state_.summaries,
                                            state_.notifications, state_.snapshotReads},
                                           [this] { refreshScriptState(); }) {}

// The flag is cleared first, which ends a worker's wait for an answer that the GUI thread may no
// longer give. Callers still waiting for a script check get false, so that they resume instead of
// staying suspended.
SummarizationController::~SummarizationController() {
    alive_->store(false);
    cancelRunning();
    for (const auto& waiter : scriptWaiters_) {
        waiter->addResult(false);
        waiter->finish();
    }
}

// Only requests the stop. The entries stay in tasks_ until each summarize() call comes back and
// erases its own.
void SummarizationController::cancelRunning() {
    for (const auto& [id, task] : tasks_) {
        task.cancel();
    }
}

std::optional<std::string>
SummarizationController::scriptReadiness(const QPointer<SummarizationController>& self) {
    if (!self) {
        return std::string(installMessage);
    }
    switch (self->state_.summaries.summarizerScriptState()) {
    case SummarizerScriptState::installed:
        return std::nullopt;
    case SummarizerScriptState::outdated:
        return std::string(outdatedMessage);
    case SummarizerScriptState::notInstalled:
        break;
    }
    return std::string(installMessage);
}

std::shared_ptr<SummarizeEngine> SummarizationController::makeEngine() {
    if (!state_.storage.database()) {
        return nullptr;
    }
    std::shared_ptr<const SummarizeRunner> runner;
    if (usesSummarizerScript_) {
        auto script = std::make_shared<UserScriptSummarizeRunner>();
        // Captures a weak pointer and the shared flag rather than this, because the runner is
        // called on a worker and can outlive the controller.
        script->prepare = [self = QPointer<SummarizationController>(this), alive = alive_] {
            return askOnGuiThread(self, alive);
        };
        script->gracePeriod = std::chrono::duration<double>(30.0);
        script->readerGracePeriod = std::chrono::duration<double>(5.0);
        script->clock = runnerClock_;
        runner = std::move(script);
    } else {
        runner = std::make_shared<ProcessSummarizeRunner>(*runnerClock_);
    }
    return std::make_shared<SummarizeEngine>(state_.storage.database()->dbPool(),
                                             state_.signIn.gmailService(), std::move(runner));
}

QCoro::Task<std::optional<std::int64_t>> SummarizationController::summarize(MappingRecord mapping) {
    const std::string id = mapping.id;
    // No await lies between this test and the insertion below, so on the GUI thread two calls for
    // one Smart Folder cannot both pass.
    if (state_.summaries.summarizingMappingIds().contains(id)) {
        co_return std::nullopt;
    }
    const std::shared_ptr<SummarizeEngine> engine = makeEngine();
    if (!engine) {
        co_return std::nullopt;
    }
    const std::optional<SummarizePresetRecord> preset =
        state_.summaries.summarizePreset(mapping.summarizePresetId);
    if (!preset) {
        co_return std::nullopt;
    }
    state_.summaries.editSummarizingMappingIds([&](auto& ids) { ids.insert(id); });
    if (state_.summaries.summarizeErrorByMapping().contains(id)) {
        state_.summaries.editSummarizeErrorByMapping([&](auto& errors) { errors.erase(id); });
    }

    std::stop_source stop;
    // The copy shares its stop state with the token given to the engine, so cancelling through
    // tasks_ reaches the run on the worker.
    tasks_.insert_or_assign(id, RunningTask(stop));
    QPointer<SummarizationController> self(this);
    // Progress comes from the worker: the snapshot is reloaded on the GUI thread, throttled there.
    auto progress = [self](const SummarizeProgress&) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) {
                    self->state_.snapshotReads.reloadForProgress();
                }
            },
            Qt::QueuedConnection);
    };
    // The worker gets its own copies of the mapping and the preset; editing the preset meanwhile
    // does not change a run under way.
    auto run =
        state_.workers.runWaiting([engine, mapping, preset = *preset, progress, token = stop.get_token()] {
            return engine->summarize(mapping, preset.id, preset.prompt, preset.runnerCommand,
                                     preset.batchSize, preset.overlap, progress, token);
        });

    std::optional<std::int64_t> value;
    auto fallible = [&]() -> QCoro::Task<> {
        const SummarizeRunResult result = co_await std::move(run);
        if (!self) {
            co_return;
        }
        if (!result.warnings.empty()) {
            std::string joined;
            for (const auto& warning : result.warnings) {
                joined += (joined.empty() ? "" : " ") + warning;
            }
            AppLog::write(LogMessage::of("summarize: ", logMapping(mapping), ": ", joined));
        }
        // A cancelled run arrives as a result, not as an exception, so its count is still
        // returned: cancelled after 3 emails, the call gives 3.
        if (result.cancelled) {
            AppLog::write(LogMessage::of("summarize: ", logMapping(mapping), ": Cancelled — ",
                                         std::to_string(result.messagesSummarised), " summarised"));
        }
        value = result.messagesSummarised;
    };
    // An exception from the worker ends up here as a pointer, so the steps below also run after a
    // failure.
    std::exception_ptr failure = co_await failureOf(fallible);
    if (!self) {
        co_return std::nullopt;
    }
    if (failure) {
        const std::string description = errorDescription(failure);
        state_.summaries.editSummarizeErrorByMapping([&](auto& errors) { errors[id] = description; });
    }
    // Done after a failed run too, so that summaries stored before the failure can still reach the
    // files and the snapshot.
    auto after = afterRun(mapping);
    co_await std::move(after);
    if (!self) {
        co_return std::nullopt;
    }
    // The awaits above let other code run, so an error may have been entered for this id since the
    // start; a successful run leaves none behind.
    if (!failure && state_.summaries.summarizeErrorByMapping().contains(id)) {
        state_.summaries.editSummarizeErrorByMapping([&](auto& errors) { errors.erase(id); });
    }
    // Released only after the tree write and the reload, so a new run for this Smart Folder cannot
    // overlap them.
    tasks_.erase(id);
    state_.summaries.editSummarizingMappingIds([&](auto& ids) { ids.erase(id); });
    co_return value;
}

QCoro::Task<> SummarizationController::afterRun(MappingRecord mapping) {
    QPointer<SummarizationController> self(this);
    // The tree write puts the stored summaries into the message files.
    auto write = state_.sync().treeWrites().syncTrees({mapping}, false);
    co_await std::move(write);
    if (!self) {
        co_return;
    }
    // Comes after the write, so that the snapshot is read once the files are done.
    auto reload = state_.snapshotReads.refreshSnapshot();
    co_await std::move(reload);
}

QCoro::Task<> SummarizationController::autoSummarize(std::set<std::string> mappingIds) {
    if (mappingIds.empty()) {
        co_return;
    }
    QPointer<SummarizationController> self(this);
    if (usesSummarizerScript_) {
        auto update = updateScriptState();
        co_await std::move(update);
        if (!self) {
            co_return;
        }
        if (state_.summaries.summarizerScriptState() != SummarizerScriptState::installed) {
            // The flag keeps the message from being repeated after each sync while the script is
            // missing or outdated.
            if (!loggedAutoSummarizeWaitingForScript_) {
                AppLog::write(
                    "summarize: auto-summarise skipped until the summariser script is installed and current");
                loggedAutoSummarizeWaitingForScript_ = true;
            }
            co_return;
        }
    }
    // A copy, because the list may change while a run is awaited inside the loop.
    const std::vector<MappingRecord> mappings = state_.smartFolders.mappings();
    for (const auto& mapping : mappings) {
        if (!self) {
            co_return;
        }
        if (!mappingIds.contains(mapping.id) || mapping.layout != toString(MappingLayout::markdownFiles) ||
            !mapping.autoSummarize || !state_.summaries.summarizePreset(mapping.summarizePresetId)) {
            continue;
        }
        // Looked up afresh for each Smart Folder, since earlier runs reload the snapshot. No entry
        // or a count of 0 skips it; a count of 4 starts a run.
        const auto missing = state_.summaries.missingSummariesByMapping().find(mapping.id);
        if (missing == state_.summaries.missingSummariesByMapping().end() || missing->second <= 0) {
            continue;
        }
        // A run that fails in the engine records its error and returns nothing, so the loop goes
        // on to the next Smart Folder.
        auto run = summarize(mapping);
        co_await std::move(run);
    }
}

} // namespace corvane
