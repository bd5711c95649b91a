#pragma once

#include "app/state/SummarizePresets.h"
#include "core/model/Records.h"
#include "core/platform/Clock.h"
#include "core/storage/CoalescingRefresh.h"
#include "core/summarize/SummarizerScriptInstaller.h"
#include "core/summarize/UserScriptSummarizeRunner.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class Notifications;
class SignIn;
class SmartFolders;
class SnapshotReads;
class StateActions;
class StorageState;
class Summaries;
class SummarizeEngine;
class SyncController;
class WorkerPool;

// What the summarisation controller reaches, at the owners of each part; LaunchStatus makes it.
struct SummarizationState {
    WorkerPool& workers;
    Clock& clock;
    const StorageState& storage;
    const SignIn& signIn;
    const SmartFolders& smartFolders;
    Summaries& summaries;
    Notifications& notifications;
    SnapshotReads& snapshotReads;
    // Asked when needed: the sync controller is made on first use, and the user actions are
    // handed over after the state is made (none in plain state tests).
    std::function<SyncController&()> sync;
    std::function<StateActions*()> actions;
};

// Which runner a summarising run uses: the command straight through the shell, or the installed
// summarize.sh (for a process that may not start commands of its own).
enum class SummarizeRunnerChoice { process, userScript };

struct SummarizeRunnerSetup {
    SummarizeRunnerChoice choice = SummarizeRunnerChoice::process;
    // Times the command's time-out (and the script runner's watchdog).
    Clock* clock = &SystemClock::shared();
};

// The application's side of summarising, made by LaunchStatus on first use; GUI thread only.
// It runs one summary per Smart Folder at a time, keeps the script state and holds the presets.
class SummarizationController final : public QObject {
    Q_OBJECT

public:
    // A running summary; cancelling ends it early as a cancelled run, which is no failure.
    class RunningTask {
    public:
        explicit RunningTask(std::stop_source stop) : stop_(std::move(stop)) {}
        void cancel() const {
            auto stop = stop_;
            stop.request_stop();
        }
        bool isCancelled() const { return stop_.stop_requested(); }

    private:
        std::stop_source stop_;
    };

    // By default the runner follows the sandbox: none on Linux, so the shell runner.
    explicit SummarizationController(SummarizationState state);
    SummarizationController(SummarizationState state, SummarizeRunnerSetup runner);
    ~SummarizationController() override;

    // Cancels every running summary.
    void cancelRunning();

    bool usesSummarizerScript() const { return usesSummarizerScript_; }
    // The running summary of each Smart Folder, by its id.
    const std::map<std::string, RunningTask>& tasks() const { return tasks_; }

    // A fresh engine over the open database, or none.
    std::shared_ptr<SummarizeEngine> makeEngine();

    // Script state: a refresh started and not awaited, or awaited. Outside the script runner the
    // state is held at "installed".
    void refreshScriptState();
    QCoro::Task<> updateScriptState();
    // Asks for the scripts folder (unless given), installs summarize.sh and refreshes the state;
    // failures are reported, a cancelled panel does nothing.
    QCoro::Task<> installScript(std::optional<std::filesystem::path> folder = std::nullopt);

    // Each preset change refreshes the script state, which checks the presets' runner commands.
    SummarizePresets& presets() { return presets_; }

    // Summarises the Smart Folder's mail without a summary: the number summarised, or nothing
    // when the run failed or could not start (already running, no database, no preset).
    QCoro::Task<std::optional<std::int64_t>> summarize(MappingRecord mapping);
    // After a sync wrote these Smart Folders: summarises, one after another, those that ask for it.
    QCoro::Task<> autoSummarize(std::set<std::string> mappingIds);

    static constexpr std::string_view installMessage = UserScriptSummarizeRunner::installMessage;
    static constexpr std::string_view outdatedMessage =
        "The summariser script is out of date. Reinstall it (Settings → Summarisation) to use the current "
        "runner "
        "commands.";
    // The script runner's readiness check: no text when the installed script is current, else why not.
    static std::optional<std::string> scriptReadiness(const QPointer<SummarizationController>& controller);

    static constexpr std::string_view installReportKey = "summariser-install";

private:
    struct NoValue {};

    QCoro::Task<> afterRun(MappingRecord mapping);
    static QCoro::Task<> checkScripts(QPointer<SummarizationController> self);
    void applyScriptVerdict(SummarizerScriptState verdict);
    void setInstalledWithoutScript();

    SummarizationState state_;
    std::map<std::string, RunningTask> tasks_;
    bool usesSummarizerScript_;
    Clock* runnerClock_;
    bool loggedAutoSummarizeWaitingForScript_ = false;
    // Callers of updateScriptState waiting for the next check, and whether one runs.
    std::vector<std::shared_ptr<QPromise<bool>>> scriptWaiters_;
    bool scriptChecking_ = false;
    SummarizePresets presets_;
    // Read by the script runner's readiness check off the GUI thread.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace corvane
