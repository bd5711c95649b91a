#pragma once

#include "app/state/AppSnapshot.h"
#include "app/state/Observed.h"
#include "core/model/Records.h"
#include "core/summarize/SummarizerScriptInstaller.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class WorkerPool;

// What summarising stands on and has made: the presets, the summariser script's state, each
// Smart Folder's stored summaries and the emails still without one (as the snapshot gives them),
// and the Smart Folders being summarised or whose last summarising failed, which the
// summarisation controller keeps.
class Summaries final : public QObject {
    Q_OBJECT

public:
    explicit Summaries(WorkerPool& workers) : workers_(workers) {}

    CORVANE_OBSERVED_EDITED(std::vector<SummarizePresetRecord>, summarizePresets, SummarizePresets)
    CORVANE_OBSERVED_EDITED(IdSet, summarizingMappingIds, SummarizingMappingIds)
    // The text of each Smart Folder's last summarising error.
    CORVANE_OBSERVED_EDITED(ById<std::string>, summarizeErrorByMapping, SummarizeErrorByMapping)
    CORVANE_OBSERVED(ById<std::int64_t>, missingSummariesByMapping, MissingSummariesByMapping)
    CORVANE_OBSERVED(SummarizerScriptState, summarizerScriptState, SummarizerScriptState)
    CORVANE_OBSERVED(ById<AppSnapshot::Summaries>, summariesByMapping, SummariesByMapping)

public:
    // A snapshot's summaries: a Smart Folder's are replaced only when the snapshot made them anew.
    void publishSummariesByMapping(ById<AppSnapshot::Summaries> summaries);

    // The preset with this id; none for no id or a deleted preset.
    std::optional<SummarizePresetRecord> summarizePreset(const std::optional<std::string>& id) const;

Q_SIGNALS:
    void summarizePresetsChanged();
    void summarizingMappingIdsChanged();
    void summarizeErrorByMappingChanged();
    void missingSummariesByMappingChanged();
    void summarizerScriptStateChanged();
    void summariesByMappingChanged();

private:
    WorkerPool& workers_;
};

} // namespace corvane
