#pragma once

#include "core/model/Records.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

class Clock;
class Notifications;
class SnapshotReads;
class StorageState;
class Summaries;
class WorkerPool;

// The summary presets' changes: each is published at once and stored on a worker, one write
// after another in the order of the changes; failures are reported. Until its write has ended
// the published list is the truth: snapshot reads wait for the writes asked for before them and
// keep the published list over what they read while a change is still to be stored. GUI thread
// only; made by the summarisation controller.
class SummarizePresets final : public QObject {
    Q_OBJECT

public:
    struct Owners {
        WorkerPool& workers;
        Clock& clock;
        const StorageState& storage;
        Summaries& summaries;
        Notifications& notifications;
        SnapshotReads& snapshotReads;
    };
    // `changed` runs after each change is published (the script state follows the presets).
    SummarizePresets(Owners owners, std::function<void()> changed);
    ~SummarizePresets() override;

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

    static constexpr std::string_view presetsReportKey = "presets";

private:
    // A preset change to store: the whole preset, or its removal.
    struct PresetWrite {
        std::uint64_t change = 0;
        std::string presetId;
        std::optional<SummarizePresetRecord> preset;
    };
    void reportPresetFailure(const char* title, const std::exception_ptr& error);
    void queuePresetWrite(std::string presetId, std::optional<SummarizePresetRecord> preset);
    static QCoro::Task<> storePresets(QPointer<SummarizePresets> self);
    void finishPresetWaiters();

    Owners owners_;
    std::function<void()> changed_;
    // Preset writes not yet started, the last change asked for and the last one whose write ended,
    // and who waits for them (with the change each waits for).
    std::deque<PresetWrite> presetWrites_;
    bool storingPresets_ = false;
    std::uint64_t presetChanges_ = 0;
    std::uint64_t presetChangesStored_ = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<QPromise<void>>>> presetWaiters_;
};

} // namespace corvane
