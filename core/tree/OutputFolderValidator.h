#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Where one folder lies relative to another.
enum class OutputFolderRelation { same, inside, contains };

std::string_view toString(OutputFolderRelation relation);
std::optional<OutputFolderRelation> outputFolderRelationFromString(std::string_view text);

// Decides when two folder locations name the same folder and how they nest, also for folders
// that don't exist yet. Stateless; every operation may touch the file system briefly.
class OutputFolderValidator {
public:
    OutputFolderValidator() = delete;

    // A key equal for every path naming the same folder: the real path of the longest existing
    // prefix plus the remaining components, NFC, lower-cased unless the volume keeps case.
    // Never fails.
    static std::string comparisonKey(const std::filesystem::path& folder);

    // Relation of `a` to `b` on their comparison keys, when there is one.
    static std::optional<OutputFolderRelation> relation(const std::filesystem::path& a,
                                                        const std::filesystem::path& b);
    static std::optional<OutputFolderRelation> relationOfKeys(std::string_view a, std::string_view b);

    static bool isSameFolder(const std::filesystem::path& a, const std::filesystem::path& b);

    // Names of the folder's entries that make it count as not empty: hidden names dropped,
    // sorted by code point. A folder that can't be listed has none.
    static std::vector<std::string> visibleEntries(const std::filesystem::path& folder);
};

} // namespace corvane
