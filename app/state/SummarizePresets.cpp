/*
 * Applies preset changes to the published list first and stores them afterwards. Each change takes
 * the next number and joins a queue, which a single storePresets() loop empties from the front,
 * one worker job at a time. When a job ends, well or badly, its number becomes the stored mark and
 * presetsStored() callers up to that mark are released. Without a database a change is reported
 * and dropped before anything is published.
 */
#include "app/state/SummarizePresets.h"

#include "app/state/CoroutineFailure.h"
#include "app/state/ErrorText.h"
#include "app/state/Notifications.h"
#include "app/state/SnapshotReads.h"
#include "app/state/StorageState.h"
#include "app/state/Summaries.h"
#include "app/state/WorkerPool.h"
#include "core/notify/CorvaneAppError.h"
#include "core/platform/Uuid.h"
#include "core/storage/SummaryRepository.h"
#include "core/summarize/SummarizeEngine.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

constexpr const char* saveFailedTitle = "Couldn\u2019t save the summary preset";
constexpr const char* deleteFailedTitle = "Couldn\u2019t delete the summary preset";

} // namespace

SummarizePresets::SummarizePresets(Owners owners, std::function<void()> changed)
    : owners_(owners), changed_(std::move(changed)) {}

// Releases those still waiting, whose writes this object will no longer report. presetsStored()
// reads no member after its await, so it can resume once the object is gone.
SummarizePresets::~SummarizePresets() {
    for (const auto& waiter : presetWaiters_) {
        waiter.second->finish();
    }
}

SummarizePresetRecord SummarizePresets::bounded(SummarizePresetRecord preset) {
    // The batch is bounded first because the overlap's limit depends on it. Batch 500 with overlap
    // 80 gives 200 and 50; batch 10 with overlap 30 gives 10 and 9; batch 0 with overlap 5 gives 1
    // and 0.
    preset.batchSize = std::min<std::int64_t>(200, std::max<std::int64_t>(1, preset.batchSize));
    preset.overlap =
        std::min({std::int64_t{50}, preset.batchSize - 1, std::max<std::int64_t>(0, preset.overlap)});
    return preset;
}

void SummarizePresets::reportPresetFailure(const char* title, const std::exception_ptr& error) {
    // Save and delete failures share one key, so the next write that succeeds dismisses either.
    owners_.notifications.postReport(title, errorDescription(error), NotificationSubject::app(), std::nullopt,
                                     std::string(presetsReportKey));
}

// Returns the new id as soon as the preset is published, which can be before it is stored; nothing
// without a database.
std::optional<std::string> SummarizePresets::createPreset() {
    if (!owners_.storage.database()) {
        reportPresetFailure(saveFailedTitle, std::make_exception_ptr(CorvaneAppError::databaseUnavailable()));
        return std::nullopt;
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(owners_.clock.now().time_since_epoch());
    const SummarizePresetRecord preset{Uuid::random().toString(),
                                       "New Preset",
                                       std::string(SummarizeEngine::defaultPrompt),
                                       std::string(SummarizeEngine::defaultRunnerCommand),
                                       SummarizeEngine::defaultBatchSize,
                                       SummarizeEngine::defaultOverlap,
                                       now.count()};
    // Publish, queue, then notify, as in the other two changes: changed_ finds the new list in
    // place and the change already counted.
    owners_.summaries.editSummarizePresets([&](auto& presets) { presets.push_back(preset); });
    queuePresetWrite(preset.id, preset);
    changed_();
    return preset.id;
}

void SummarizePresets::savePreset(SummarizePresetRecord preset) {
    if (!owners_.storage.database()) {
        reportPresetFailure(saveFailedTitle, std::make_exception_ptr(CorvaneAppError::databaseUnavailable()));
        return;
    }
    // The list and the store both get this bounded copy, so they can't differ in their numbers.
    const SummarizePresetRecord stored = bounded(std::move(preset));
    owners_.summaries.editSummarizePresets([&](auto& presets) {
        const auto same = std::find_if(presets.begin(), presets.end(),
                                       [&](const SummarizePresetRecord& p) { return p.id == stored.id; });
        // An id not in the list is added rather than refused, which matches the upsert in the
        // store.
        if (same == presets.end()) {
            presets.push_back(stored);
        } else {
            *same = stored;
        }
    });
    queuePresetWrite(stored.id, stored);
    changed_();
}

void SummarizePresets::deletePreset(std::string presetId) {
    if (!owners_.storage.database()) {
        reportPresetFailure(deleteFailedTitle,
                            std::make_exception_ptr(CorvaneAppError::databaseUnavailable()));
        return;
    }
    owners_.summaries.editSummarizePresets([&](auto& presets) {
        std::erase_if(presets, [&](const SummarizePresetRecord& p) { return p.id == presetId; });
    });
    // An empty preset stands for removal. It is queued even if the list held no such id.
    queuePresetWrite(presetId, std::nullopt);
    changed_();
}

void SummarizePresets::queuePresetWrite(std::string presetId, std::optional<SummarizePresetRecord> preset) {
    const std::uint64_t change = ++presetChanges_;
    // Each keystroke in the editor stores the whole preset: a queued write of the same preset
    // that has not started yet is replaced rather than followed.
    if (!presetWrites_.empty() && presetWrites_.back().presetId == presetId && preset &&
        presetWrites_.back().preset) {
        // The entry takes the newer number, so its end also releases those waiting for the
        // replaced change: with changes 4 and 5 merged, the mark goes to 5 and a waiter for 4 is
        // let go. Only the last entry is considered, so A, B, A stays three writes in order, and a
        // removal is never merged.
        presetWrites_.back() = {change, std::move(presetId), std::move(preset)};
    } else {
        presetWrites_.push_back({change, std::move(presetId), std::move(preset)});
    }
    if (!storingPresets_) {
        storePresets(this);
    }
}

QCoro::Task<> SummarizePresets::storePresets(QPointer<SummarizePresets> self) {
    self->storingPresets_ = true;
    while (self && !self->presetWrites_.empty()) {
        // Taken off the queue before it is stored, so a change that arrives meanwhile is queued
        // behind it and can't alter the write under way.
        PresetWrite write = std::move(self->presetWrites_.front());
        self->presetWrites_.pop_front();
        const bool removes = !write.preset;
        auto fallible = [&]() -> QCoro::Task<> {
            // Asked for again at each write, as the database may have gone since the change was
            // queued; that counts as a failed write.
            const auto database = self->owners_.storage.database();
            if (!database) {
                throw CorvaneAppError::databaseUnavailable();
            }
            auto storing = self->owners_.workers.run([pool = database->dbPool(), write] {
                const SummarizePresetRepository repository(pool);
                if (write.preset) {
                    repository.upsert(*write.preset);
                } else {
                    repository.remove(write.presetId);
                }
            });
            co_await std::move(storing);
        };
        std::exception_ptr failure = co_await failureOf(fallible);
        if (!self) {
            co_return;
        }
        // Moves on after a failure too, or those waiting for this change would never be released.
        // Queue numbers only rise, so the mark never goes back.
        self->presetChangesStored_ = write.change;
        if (failure) {
            self->reportPresetFailure(removes ? deleteFailedTitle : saveFailedTitle, failure);
        } else {
            self->owners_.notifications.dismissReport(std::string(presetsReportKey));
        }
        self->finishPresetWaiters();
        // A failed write leaves the published list ahead of the store: the reload (which waits
        // for the writes still queued) brings back what is stored. A stored removal detached
        // the Smart Folders that used the preset.
        if (failure || removes) {
            self->owners_.snapshotReads.requestReload();
        }
    }
    if (self) {
        // No suspension lies between the empty queue and this line, so a change made later finds
        // the flag down and starts a new loop.
        self->storingPresets_ = false;
    }
}

void SummarizePresets::finishPresetWaiters() {
    // With the mark at 5, waiters for 3 and 5 are finished and dropped while one for 6 stays.
    std::erase_if(presetWaiters_, [&](const auto& waiter) {
        if (waiter.first > presetChangesStored_) {
            return false;
        }
        waiter.second->finish();
        return true;
    });
}

QCoro::Task<> SummarizePresets::presetsStored() {
    // With nothing outstanding the call ends without suspending.
    if (presetChangesStored_ >= presetChanges_) {
        co_return;
    }
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    // The number is fixed at the call, so later changes don't prolong the wait unless they replace
    // the queued write it waits for.
    presetWaiters_.emplace_back(presetChanges_, promise);
    co_await future;
}

} // namespace corvane
