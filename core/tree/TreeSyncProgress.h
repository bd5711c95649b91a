#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// How far one write of a Smart Folder's output folder has come.
struct TreeSyncProgress {
    enum class Phase { checking, removing };

    Phase phase = Phase::checking;
    std::int64_t messagesDone = 0;
    std::int64_t totalMessages = 0;
    std::int64_t totalFiles = 0;
    std::int64_t filesChecked = 0;
    std::int64_t messagesFetched = 0;
    std::int64_t filesWritten = 0;
    std::int64_t cloudOnlyFiles = 0;
    std::int64_t filesToRemove = 0;
    std::int64_t filesRemoved = 0;

    // "Writing 3 files to Receipts" and the like.
    std::string headline(const std::optional<std::string>& folder = std::nullopt) const;
    // "12 of 40 emails · 3 from Gmail", or nothing when there is nothing to add.
    std::optional<std::string> detail() const;
    std::string activity() const;
    double fractionDone() const;

    bool operator==(const TreeSyncProgress&) const = default;
};

} // namespace corvane
