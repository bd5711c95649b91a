#pragma once

#include <filesystem>
#include <functional>

namespace corvane {

// Stands in for the system's quick preview of a file: toggle() shows the file, or closes the
// preview when one is open. `release` runs once the preview of that file ends (or at once
// when nothing is shown).
class QuickLookPanel {
public:
    virtual ~QuickLookPanel() = default;
    virtual void toggle(const std::filesystem::path& file, std::function<void()> release) = 0;
};

} // namespace corvane
