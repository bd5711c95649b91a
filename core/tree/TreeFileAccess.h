#pragma once

#include "core/tree/TreeFileRecord.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace corvane {

// The facts of a file on disk that a manifest row remembers.
struct TreeFileStat {
    std::int64_t size = 0;
    std::int64_t modificationTimeNanoseconds = 0;
    std::uint64_t inode = 0;
    // A cloud placeholder whose content is not on disk.
    bool isDataless = false;

    bool operator==(const TreeFileStat&) const = default;
};

// Result of comparing a file on disk with its manifest row.
struct TreeFileCheck {
    enum class Kind { unchanged, restat, modified, missing, cloudOnly };
    Kind kind = Kind::missing;
    // The fresh facts, for `restat` only.
    std::optional<TreeFileStat> stat;

    static TreeFileCheck of(Kind kind) { return {kind, std::nullopt}; }
    static TreeFileCheck restatWith(TreeFileStat fresh) { return {Kind::restat, fresh}; }

    bool isIntact() const {
        return kind == Kind::unchanged || kind == Kind::restat || kind == Kind::cloudOnly;
    }

    bool operator==(const TreeFileCheck&) const = default;
};

// How the tree writer looks at owned files; tests replace the functions to fake cloud
// placeholders, which Linux file systems never report. Files are named by their full path's
// text: a write looks at every owned file, and a path object splits its text on every make.
struct TreeFileAccess {
    // Follows links; nothing when the call fails or the item is not a regular file.
    std::function<std::optional<TreeFileStat>(const std::string&)> stat;
    // The whole file; nothing on any error.
    std::function<std::optional<std::string>(const std::string&)> read;

    static TreeFileAccess live();

    // Never fails: every file-system error is `missing`.
    TreeFileCheck check(const std::string& location, const TreeFileRecord* row) const;
};

// Whether the row's stat facts are all present and equal those of the file.
bool statMatches(const TreeFileRecord& row, const TreeFileStat& stat);

} // namespace corvane
