#pragma once

#include "core/base/LoggableError.h"
#include "core/model/Records.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Where one folder lies relative to another.
enum class OutputFolderRelation { same, inside, contains };

std::string_view toString(OutputFolderRelation relation);
std::optional<OutputFolderRelation> outputFolderRelationFromString(std::string_view text);

// Another Smart Folder whose output folder clashes with a candidate folder.
struct OutputFolderConflict {
    std::string mappingId;
    std::string displayName;
    // As stored.
    std::string outputPath;
    // Where the candidate lies relative to that Smart Folder's folder.
    OutputFolderRelation relation = OutputFolderRelation::same;

    std::string summary() const;

    bool operator==(const OutputFolderConflict&) const = default;
};

// The chosen folder is shared with or nested in another Smart Folder's folder; what() is shown
// to the user as it is.
class OutputFolderConflictError : public CorvaneError {
public:
    explicit OutputFolderConflictError(std::vector<OutputFolderConflict> conflicts);
    const std::vector<OutputFolderConflict>& conflicts() const { return conflicts_; }
    bool operator==(const OutputFolderConflictError& other) const { return conflicts_ == other.conflicts_; }

private:
    std::vector<OutputFolderConflict> conflicts_;
};

// Decides when two folder locations name the same folder and how they nest, also for folders
// that don't exist yet. Stateless; every operation may touch the file system briefly.
class OutputFolderValidator {
public:
    OutputFolderValidator() = delete;

    // A key equal for every path naming the same folder: the real path of the longest existing
    // prefix plus the remaining components, NFC, lower-cased unless the volume keeps case.
    // Never fails.
    static std::string comparisonKey(const std::filesystem::path& folder);
    // The same with another answer to "does this volume keep letter case?" (none: unknown).
    static std::string
    comparisonKey(const std::filesystem::path& folder,
                  const std::function<std::optional<bool>(const std::filesystem::path&)>& volumeKeepsCase);

    // Relation of `a` to `b` on their comparison keys, when there is one.
    static std::optional<OutputFolderRelation> relation(const std::filesystem::path& a,
                                                        const std::filesystem::path& b);
    static std::optional<OutputFolderRelation> relationOfKeys(std::string_view a, std::string_view b);

    static bool isSameFolder(const std::filesystem::path& a, const std::filesystem::path& b);

    // Conflicts of `candidate` with the Smart Folders of `mappings`, in list order; the one
    // being edited (`mappingId`) is skipped.
    static std::vector<OutputFolderConflict> conflicts(const std::filesystem::path& candidate,
                                                       const std::optional<std::string>& mappingId,
                                                       const std::vector<MappingRecord>& mappings);
    // Throws OutputFolderConflictError when there is any conflict.
    static void validate(const std::filesystem::path& candidate, const std::optional<std::string>& mappingId,
                         const std::vector<MappingRecord>& mappings);

    // Names of the folder's entries that make it count as not empty: hidden names dropped,
    // sorted by code point. A folder that can't be listed has none.
    static std::vector<std::string> visibleEntries(const std::filesystem::path& folder);
};

// What moving a Smart Folder to a new output folder means.
struct OutputFolderRelocation {
    enum class Kind { unchanged, conflict, move };
    Kind kind = Kind::unchanged;
    std::vector<OutputFolderConflict> conflicts; // conflict
    std::vector<std::string> existingItems;      // move

    static OutputFolderRelocation plan(const MappingRecord& moving, const std::filesystem::path& destination,
                                       const std::vector<MappingRecord>& mappings);
    OutputFolderConflictError error() const { return OutputFolderConflictError(conflicts); }

    bool operator==(const OutputFolderRelocation&) const = default;
};

} // namespace corvane
