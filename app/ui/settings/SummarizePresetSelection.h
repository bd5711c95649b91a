#pragma once

#include "core/model/Records.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Which preset the Summarisation settings edit: the first one when the list is first shown,
// kept while it exists, moved to the first one when it goes away.
class SummarizePresetSelection {
public:
    const std::optional<std::string>& id() const { return id_; }
    void select(std::optional<std::string> id) { id_ = std::move(id); }

    void listShown(const std::vector<SummarizePresetRecord>& presets) {
        if (!id_ && !presets.empty()) {
            id_ = presets.front().id;
        }
    }

    void presetsChanged(const std::vector<SummarizePresetRecord>& presets) {
        if (!id_ || find(presets, *id_)) {
            return;
        }
        id_ = presets.empty() ? std::nullopt : std::optional(presets.front().id);
    }

    static const SummarizePresetRecord* find(const std::vector<SummarizePresetRecord>& presets,
                                             const std::string& id) {
        for (const auto& preset : presets) {
            if (preset.id == id) {
                return &preset;
            }
        }
        return nullptr;
    }

private:
    std::optional<std::string> id_;
};

} // namespace corvane
