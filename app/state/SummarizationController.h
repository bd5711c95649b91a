#pragma once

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
#include <deque>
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
// It runs one summary per Smart Folder at a time, keeps the presets and the script state.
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

    // Presets: each change is published at once and stored on a worker, one write after another
    // in the order of the changes; failures are reported. Until its write has ended the published
    // list is the truth: snapshot reads wait for the writes asked for before them and keep the
    // published list over what they read while a change is still to be stored.
    std::optional<std::string> createPreset();
    void savePreset(SummarizePresetRecord preset);
    // By value: the caller's id may change while the removal is published.
    void deletePreset(std::string presetId);
    // Ends once every preset change made so far has been stored (or its write failed).
    QCoro::Task<> presetsStored();
    // Counts the preset changes; a read that saw the same count before and after may publish the
    // presets it read.
    std::uint64_t presetChanges() const { return presetChanges_; }
    // The numbers savePreset stores: batch 1 to 200, overlap 0 to min(50, batch - 1).
    static SummarizePresetRecord bounded(SummarizePresetRecord preset);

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

    static constexpr std::string_view presetsReportKey = "presets";
    static constexpr std::string_view installReportKey = "summariser-install";

private:
    struct NoValue {};

    QCoro::Task<> afterRun(MappingRecord mapping);
    static QCoro::Task<> checkScripts(QPointer<SummarizationController> self);
    void applyScriptVerdict(SummarizerScriptState verdict);
    void setInstalledWithoutScript();
    void reportPresetFailure(const char* title, const std::exception_ptr& error);
    // A preset change to store: the whole preset, or its removal.
    struct PresetWrite {
        std::uint64_t change = 0;
        std::string presetId;
        std::optional<SummarizePresetRecord> preset;
    };
    void queuePresetWrite(std::string presetId, std::optional<SummarizePresetRecord> preset);
    static QCoro::Task<> storePresets(QPointer<SummarizationController> self);
    void finishPresetWaiters();

    SummarizationState state_;
    std::map<std::string, RunningTask> tasks_;
    bool usesSummarizerScript_;
    Clock* runnerClock_;
    bool loggedAutoSummarizeWaitingForScript_ = false;
    // Callers of updateScriptState waiting for the next check, and whether one runs.
    std::vector<std::shared_ptr<QPromise<bool>>> scriptWaiters_;
    bool scriptChecking_ = false;
    // Preset writes not yet started, the last change asked for and the last one whose write ended,
    // and who waits for them (with the change each waits for).
    std::deque<PresetWrite> presetWrites_;
    bool storingPresets_ = false;
    std::uint64_t presetChanges_ = 0;
    std::uint64_t presetChangesStored_ = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<QPromise<void>>>> presetWaiters_;
    // Read by the script runner's readiness check off the GUI thread.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace corvane
