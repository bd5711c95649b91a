#pragma once

#include "app/platform/QuickLookPanel.h"

#include <optional>
#include <vector>

namespace corvane {

// Opens and closes like the real panel and records the files it showed.
class FakeQuickLookPanel final : public QuickLookPanel {
public:
    void toggle(const std::filesystem::path& file, std::function<void()> release) override {
        if (shown) {
            shown.reset();
            if (release) {
                release();
            }
            return;
        }
        shown = file;
        toggled.push_back(file);
        if (release) {
            release();
        }
    }

    std::optional<std::filesystem::path> shown;
    std::vector<std::filesystem::path> toggled;
};

} // namespace corvane
