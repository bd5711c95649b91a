#include "app/state/ErrorText.h"
#include "app/state/LaunchStatus.h"
#include "app/state/SummarizationController.h"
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

SummarizePresetRecord SummarizationController::bounded(SummarizePresetRecord preset) {
    preset.batchSize = std::min<std::int64_t>(200, std::max<std::int64_t>(1, preset.batchSize));
    preset.overlap =
        std::min({std::int64_t{50}, preset.batchSize - 1, std::max<std::int64_t>(0, preset.overlap)});
    return preset;
}

void SummarizationController::reportPresetFailure(const char* title, const std::exception_ptr& error) {
    state_.postReport(title, errorDescription(error), NotificationSubject::app(), std::nullopt,
                      std::string(presetsReportKey));
}

// Presets change in the published list at once; the store's write runs on a worker, and a
// failed write is reported and undone by reading the stored presets again.
std::optional<std::string> SummarizationController::createPreset() {
    if (!state_.database()) {
        reportPresetFailure(saveFailedTitle, std::make_exception_ptr(CorvaneAppError::databaseUnavailable()));
        return std::nullopt;
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(state_.clock().now().time_since_epoch());
    const SummarizePresetRecord preset{Uuid::random().toString(),
                                       "New Preset",
                                       std::string(SummarizeEngine::defaultPrompt),
                                       std::string(SummarizeEngine::defaultRunnerCommand),
                                       SummarizeEngine::defaultBatchSize,
                                       SummarizeEngine::defaultOverlap,
                                       now.count()};
    state_.editSummarizePresets([&](auto& presets) { presets.push_back(preset); });
    storePreset(preset);
    return preset.id;
}

void SummarizationController::savePreset(SummarizePresetRecord preset) {
    const SummarizePresetRecord stored = bounded(std::move(preset));
    state_.editSummarizePresets([&](auto& presets) {
        const auto same = std::find_if(presets.begin(), presets.end(),
                                       [&](const SummarizePresetRecord& p) { return p.id == stored.id; });
        if (same == presets.end()) {
            presets.push_back(stored);
        } else {
            *same = stored;
        }
    });
    storePreset(stored);
}

QCoro::Task<> SummarizationController::storePreset(SummarizePresetRecord preset) {
    QPointer<SummarizationController> self(this);
    std::exception_ptr failure;
    try {
        const auto database = state_.database();
        if (!database) {
            throw CorvaneAppError::databaseUnavailable();
        }
        auto storing = state_.workers().runInOrder(
            [pool = database->dbPool(), preset] { SummarizePresetRepository(pool).upsert(preset); });
        co_await std::move(storing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        reportPresetFailure(saveFailedTitle, failure);
        state_.requestReload();
        co_return;
    }
    refreshScriptState();
    state_.dismissReport(std::string(presetsReportKey));
}

QCoro::Task<> SummarizationController::deletePreset(std::string presetId) {
    QPointer<SummarizationController> self(this);
    std::exception_ptr failure;
    try {
        const auto database = state_.database();
        if (!database) {
            throw CorvaneAppError::databaseUnavailable();
        }
        auto removing = state_.workers().runInOrder(
            [pool = database->dbPool(), presetId] { SummarizePresetRepository(pool).remove(presetId); });
        co_await std::move(removing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        reportPresetFailure(deleteFailedTitle, failure);
        co_return;
    }
    state_.editSummarizePresets([&](auto& presets) {
        std::erase_if(presets, [&](const SummarizePresetRecord& p) { return p.id == presetId; });
    });
    refreshScriptState();
    state_.dismissReport(std::string(presetsReportKey));
    // The Smart Folders that used the preset were detached from it.
    state_.requestReload();
}

} // namespace corvane
