/*
 * Passes a snapshot's summaries to the shared publishing helper together with their change signal,
 * and finds a preset by scanning the list, returning a copy that later edits of the list do not
 * reach.
 */
#include "app/state/Summaries.h"

#include "app/state/PublishIfReplaced.h"

namespace corvane {

void Summaries::publishSummariesByMapping(ById<AppSnapshot::Summaries> summaries) {
    publishIfReplaced(*this, summariesByMapping_, std::move(summaries), &Summaries::summariesByMappingChanged,
                      workers_);
}

std::optional<SummarizePresetRecord> Summaries::summarizePreset(const std::optional<std::string>& id) const {
    if (!id) {
        return std::nullopt;
    }
    for (const auto& preset : summarizePresets_) {
        if (preset.id == *id) {
            return preset;
        }
    }
    return std::nullopt;
}

} // namespace corvane
