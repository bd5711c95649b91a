/*
 * Keeps the published state of the summariser script current and installs the script on request.
 * Both routes end in updateScriptState(), which queues a promise and lets a single checkScripts()
 * loop run the check on a worker. Each round publishes its verdict through applyScriptVerdict()
 * and then releases those who waited for it. A controller that doesn't use the script skips the
 * check and counts as installed. The controller can go away while a coroutine is suspended, so its
 * QPointer is tested before members are used again.
 */
#include "app/state/CoroutineFailure.h"
#include "app/state/ErrorText.h"
#include "app/state/Notifications.h"
#include "app/state/StateActions.h"
#include "app/state/Summaries.h"
#include "app/state/SummarizationController.h"
#include "app/state/WorkerPool.h"
#include "core/notify/AppLog.h"
#include "core/summarize/SummarizerScript.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>

#include <algorithm>

namespace corvane {

namespace {

constexpr const char* installFailedTitle = "Couldn\u2019t install the summariser";

// The folder the script goes into: the given one, else the user's choice in an open panel at the
// scripts folder (nothing when cancelled). Throws `unavailable` without a scripts folder.
QCoro::Task<std::optional<std::filesystem::path>>
chooseScriptsFolder(const SummarizationState& state, std::optional<std::filesystem::path> folder) {
    const auto scriptsFolder = SummarizerScriptInstaller::scriptsFolder();
    // Tested before the given folder is used: without a scripts folder, a given folder is refused
    // too.
    if (!scriptsFolder) {
        throw SummarizerScriptInstaller::InstallError::unavailable();
    }
    if (folder) {
        co_return folder;
    }
    OpenPanel panel;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.canCreateDirectories = false;
    panel.directory = *scriptsFolder;
    panel.prompt = QObject::tr("Install");
    panel.message =
        QObject::tr("Click Install to let Corvane put its summariser script (%1) in this folder. The "
                    "script runs only the runner commands from your presets.")
            .arg(QString::fromUtf8(SummarizerScript::fileName.data(),
                                   static_cast<qsizetype>(SummarizerScript::fileName.size())));
    auto* actions = state.actions();
    // With nobody to show the panel the result is the same as a cancelled one: no folder and no
    // error.
    if (!actions) {
        co_return std::nullopt;
    }
    auto choice = actions->chooseFolder(panel);
    co_return co_await std::move(choice);
}

} // namespace

// Publishes any verdict, but only an installed one goes on to clear the errors that asked for the
// install.
void SummarizationController::applyScriptVerdict(SummarizerScriptState verdict) {
    state_.summaries.setSummarizerScriptState(verdict);
    if (verdict != SummarizerScriptState::installed) {
        return;
    }
    loggedAutoSummarizeWaitingForScript_ = false;
    // The map is edited only when it holds such an entry, so a verdict that clears nothing leaves
    // it untouched. Errors with another text stay: of two mappings, one with installMessage and
    // one with a runner error, only the first is erased.
    const bool waiting = std::any_of(state_.summaries.summarizeErrorByMapping().begin(),
                                     state_.summaries.summarizeErrorByMapping().end(),
                                     [](const auto& entry) { return entry.second == installMessage; });
    if (waiting) {
        state_.summaries.editSummarizeErrorByMapping([](auto& errors) {
            std::erase_if(errors, [](const auto& entry) { return entry.second == installMessage; });
        });
    }
}

// Bypasses applyScriptVerdict(), so the mappings' errors and the logging flag are left as they
// are.
void SummarizationController::setInstalledWithoutScript() {
    state_.summaries.setSummarizerScriptState(SummarizerScriptState::installed);
}

void SummarizationController::refreshScriptState() {
    if (!usesSummarizerScript_) {
        setInstalledWithoutScript();
        return;
    }
    // Started but not awaited: the caller goes on at once and the verdict is published later.
    updateScriptState();
}

// Ends once a check that began after this call is over, whether it gave a verdict or failed.
QCoro::Task<> SummarizationController::updateScriptState() {
    if (!usesSummarizerScript_) {
        setInstalledWithoutScript();
        co_return;
    }
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> done = promise->future();
    promise->start();
    scriptWaiters_.push_back(promise);
    // The waiter has to be in the list by now: checkScripts() runs straight away up to its first
    // suspension and ends at once on an empty list. A loop already running picks the waiter up in
    // its next round.
    if (!scriptChecking_) {
        checkScripts(this);
    }
    co_await done;
}

// One check serves everyone who asked before it began; those who ask while it runs share one
// more. The check runs on a worker over the presets the GUI thread handed it.
QCoro::Task<> SummarizationController::checkScripts(QPointer<SummarizationController> self) {
    self->scriptChecking_ = true;
    while (self && !self->scriptWaiters_.empty()) {
        // Taken before the check starts, so later callers gather in a fresh list. If A asks, and B
        // and C ask during A's check, the second round serves B and C together.
        auto waiters = std::move(self->scriptWaiters_);
        self->scriptWaiters_.clear();
        try {
            auto checking = self->state_.workers.run([presets = self->state_.summaries.summarizePresets()] {
                return SummarizerScriptInstaller::refreshIfOutdated(presets);
            });
            const SummarizerScriptState verdict = co_await std::move(checking);
            if (self) {
                self->applyScriptVerdict(verdict);
            }
        } catch (const std::exception& error) {
            // A failed check leaves the last published state standing and still releases its
            // waiters below.
            AppLog::write(LogMessage::of("summarize: couldn't check the scripts: ", error.what()));
        }
        for (const auto& waiter : waiters) {
            // The value carries no verdict; it only marks the end of the check.
            waiter->addResult(true);
            waiter->finish();
        }
    }
    if (self) {
        // Nothing suspends between finding the list empty and this line, so no waiter can slip in
        // and be left without a loop.
        self->scriptChecking_ = false;
    }
}

QCoro::Task<> SummarizationController::installScript(std::optional<std::filesystem::path> folder) {
    QPointer<SummarizationController> self(this);
    std::optional<std::filesystem::path> chosen;
    // Kept as a named local because the coroutine reads its captures from the lambda object, which
    // must live until the await ends.
    auto fallible = [&]() -> QCoro::Task<> {
        auto choice = chooseScriptsFolder(state_, std::move(folder));
        chosen = co_await std::move(choice);
    };
    std::exception_ptr failure = co_await failureOf(fallible);
    if (!self) {
        co_return;
    }
    // Neither a folder nor a failure means the choice was cancelled: an earlier report stays up
    // and no check is run.
    if (!failure && !chosen) {
        co_return;
    }
    if (!failure) {
        // The worker gets its own copies of the folder and the presets, so it reads no controller
        // state.
        auto install = state_.workers.run([folder = *chosen, presets = state_.summaries.summarizePresets()] {
            return SummarizerScriptInstaller::install(folder, presets);
        });
        auto installing = [&]() -> QCoro::Task<> { co_await std::move(install); };
        failure = co_await failureOf(installing);
        if (!self) {
            co_return;
        }
    }
    if (failure) {
        state_.notifications.postReport(installFailedTitle, errorDescription(failure),
                                        NotificationSubject::app(), std::nullopt,
                                        std::string(installReportKey));
    } else {
        state_.notifications.dismissReport(std::string(installReportKey));
    }
    // Runs after a failed install too, so the published state comes from a check and not from the
    // outcome of the install.
    auto update = updateScriptState();
    co_await std::move(update);
}

} // namespace corvane
