/*
 * Turns the counters of a running write into status texts and a fraction. Nothing is stored here:
 * each method reads the current counters, and the phase decides first which of them count. Amounts
 * done are capped at their totals, so neither text nor fraction runs past the end.
 */
#include "core/tree/TreeSyncProgress.h"

#include <algorithm>
#include <vector>

namespace corvane {

namespace {

std::string fileCount(std::int64_t n) {
    return n == 1 ? "1 file" : std::to_string(n) + " files";
}

std::string withFolder(std::string text, const char* preposition, const std::optional<std::string>& folder) {
    if (folder) {
        text += preposition;
        text += *folder;
    }
    return text;
}

} // namespace

std::string TreeSyncProgress::headline(const std::optional<std::string>& folder) const {
    if (phase == Phase::removing) {
        return withFolder("Removing " + fileCount(filesToRemove), " from ", folder);
    }
    // The first file written switches the text: "Checking 25 files in Receipts" becomes "Writing 1
    // file to Receipts". With no total and nothing written yet, the uncounted text at the end
    // applies.
    if (filesWritten > 0) {
        return withFolder("Writing " + fileCount(filesWritten), " to ", folder);
    }
    if (totalFiles != 0) {
        return withFolder("Checking " + fileCount(totalFiles), " in ", folder);
    }
    return withFolder("Writing files", " to ", folder);
}

std::optional<std::string> TreeSyncProgress::detail() const {
    std::vector<std::string> parts;
    if (phase == Phase::removing) {
        parts.push_back(std::to_string(std::min(filesRemoved, filesToRemove)) + " of " +
                        std::to_string(filesToRemove));
    } else {
        if (totalMessages > 0) {
            parts.push_back(std::to_string(std::min(messagesDone, totalMessages)) + " of " +
                            std::to_string(totalMessages) + " emails");
        }
        if (messagesFetched > 0) {
            parts.push_back(std::to_string(messagesFetched) + " from Gmail");
        }
    }
    // Added in either phase, after the phase's own counts.
    if (cloudOnlyFiles > 0) {
        parts.push_back(std::to_string(cloudOnlyFiles) + " in the cloud only");
    }
    if (parts.empty()) {
        return std::nullopt;
    }
    std::string text = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        text += " \u00B7 ";
        text += parts[i];
    }
    return text;
}

std::string TreeSyncProgress::activity() const {
    if (phase == Phase::removing)
        return "removing files";
    // Keeps the same order of cases as headline(), so the two agree.
    if (filesWritten > 0)
        return "writing files";
    if (totalFiles != 0)
        return "checking files";
    return "writing files";
}

double TreeSyncProgress::fractionDone() const {
    if (phase == Phase::removing) {
        // Nothing to remove counts as finished, while no messages below counts as not begun; both
        // guards also avoid dividing by zero. The fraction starts over when the phase changes to
        // removing.
        return filesToRemove <= 0 ? 1.0
                                  : static_cast<double>(std::min(filesRemoved, filesToRemove)) /
                                        static_cast<double>(filesToRemove);
    }
    return totalMessages <= 0 ? 0.0
                              : static_cast<double>(std::min(messagesDone, totalMessages)) /
                                    static_cast<double>(totalMessages);
}

} // namespace corvane
