/*
 * Each preset action writes to the repository first and edits the list in memory only after that
 * succeeds, so a failed write leaves the list as it was. It then refreshes the script state and
 * dismisses any earlier failure report. Exceptions stop here: they become a report to the user and
 * do not reach the caller.
 */
#include "app/state/ErrorText.h"
#include "app/state/LaunchStatus.h"
#include "app/state/SummarizationController.h"
#include "core/notify/CorvaneAppError.h"
#include "core/platform/Uuid.h"
#include "core/storage/SummaryRepository.h"
#include "core/summarize/SummarizeEngine.h"

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

constexpr const char* saveFailedTitle = "Couldn\u2019t save the summary preset";
constexpr const char* deleteFailedTitle = "Couldn\u2019t delete the summary preset";

// The preset repository over the open database; throws when storage is not ready.
SummarizePresetRepository presetRepository(const LaunchStatus& state) {
    // Called inside each action's try block, so a missing database is reported like a failed
    // write.
    if (!state.database()) {
        throw CorvaneAppError::databaseUnavailable();
    }
    return SummarizePresetRepository(state.database()->dbPool());
}

} // namespace

// The batch size is clamped to 1–200 first, because the overlap must stay below it. Batch 500 with
// overlap 80 becomes 200 and 50; batch 10 with overlap 30 becomes 10 and 9; batch 0 with overlap 5
// becomes 1 and 0.
SummarizePresetRecord SummarizationController::bounded(SummarizePresetRecord preset) {
    preset.batchSize = std::min<std::int64_t>(200, std::max<std::int64_t>(1, preset.batchSize));
    preset.overlap =
        std::min({std::int64_t{50}, preset.batchSize - 1, std::max<std::int64_t>(0, preset.overlap)});
    return preset;
}

// The three actions share one report key, so a later success of any of them dismisses the report
// of an earlier failure.
void SummarizationController::reportPresetFailure(const char* title, const std::exception_ptr& error) {
    state_.postReport(title, errorDescription(error), NotificationSubject::app(), std::nullopt,
                      std::string(presetsReportKey));
}

std::optional<std::string> SummarizationController::createPreset() {
    try {
        const auto repository = presetRepository(state_);
        const auto now =
            std::chrono::duration_cast<std::chrono::seconds>(state_.clock().now().time_since_epoch());
        const SummarizePresetRecord preset{Uuid::random().toString(),
                                           "New Preset",
                                           std::string(SummarizeEngine::defaultPrompt),
                                           std::string(SummarizeEngine::defaultRunnerCommand),
                                           SummarizeEngine::defaultBatchSize,
                                           SummarizeEngine::defaultOverlap,
                                           now.count()};
        repository.upsert(preset);
        state_.editSummarizePresets([&](auto& presets) { presets.push_back(preset); });
        refreshScriptState();
        state_.dismissReport(std::string(presetsReportKey));
        // The new id is returned only once the preset is both stored and in the list; on failure
        // the caller gets nothing.
        return preset.id;
    } catch (...) {
        reportPresetFailure(saveFailedTitle, std::current_exception());
        return std::nullopt;
    }
}

void SummarizationController::savePreset(SummarizePresetRecord preset) {
    try {
        const auto repository = presetRepository(state_);
        // The bounded copy goes to both the repository and the list, so the two hold the same
        // numbers even when the caller passed values out of range.
        const SummarizePresetRecord stored = bounded(std::move(preset));
        repository.upsert(stored);
        state_.editSummarizePresets([&](auto& presets) {
            const auto same = std::find_if(presets.begin(), presets.end(),
                                           [&](const SummarizePresetRecord& p) { return p.id == stored.id; });
            // An id not in the list is appended, so saving also works for a preset the list does
            // not hold yet.
            if (same == presets.end()) {
                presets.push_back(stored);
            } else {
                *same = stored;
            }
        });
        refreshScriptState();
        state_.dismissReport(std::string(presetsReportKey));
    } catch (...) {
        reportPresetFailure(saveFailedTitle, std::current_exception());
    }
}

void SummarizationController::deletePreset(const std::string& presetId) {
    try {
        // If this throws, the preset stays in the list and no reload is requested.
        presetRepository(state_).remove(presetId);
        state_.editSummarizePresets([&](auto& presets) {
            std::erase_if(presets, [&](const SummarizePresetRecord& p) { return p.id == presetId; });
        });
        refreshScriptState();
        state_.dismissReport(std::string(presetsReportKey));
        // The Smart Folders that used the preset were detached from it.
        state_.requestReload();
    } catch (...) {
        reportPresetFailure(deleteFailedTitle, std::current_exception());
    }
}

} // namespace corvane
