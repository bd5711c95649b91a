#pragma once

#include "core/model/DatabaseValue.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class DatabaseRow;

// One file the tree writer put into a Smart Folder's output folder (table `tree_files`).
struct TreeFileRecord {
    std::string mappingId;
    std::string relativePath;
    std::string contentHash;
    std::optional<std::string> inputsHash;
    std::int64_t writtenAt = 0;
    std::optional<std::int64_t> fileSize;
    std::optional<std::int64_t> fileModifiedNs;
    std::optional<std::int64_t> fileInode;

    static constexpr std::string_view databaseTableName = "tree_files";
    static constexpr std::array<std::string_view, 2> primaryKey{"mapping_id", "relative_path"};
    static TreeFileRecord fromRow(const DatabaseRow& row);
    DatabaseColumns columns() const;

    bool operator==(const TreeFileRecord&) const = default;
};

// One extracted attachment of one message (table `tree_attachment_refs`).
struct TreeAttachmentRefRecord {
    std::string mappingId;
    std::string messageId;
    std::string threadId;
    std::string partKey;
    std::string contentHash;
    std::string relativePath;

    static constexpr std::string_view databaseTableName = "tree_attachment_refs";
    static constexpr std::array<std::string_view, 3> primaryKey{"mapping_id", "message_id", "part_key"};
    static TreeAttachmentRefRecord fromRow(const DatabaseRow& row);
    DatabaseColumns columns() const;

    bool operator==(const TreeAttachmentRefRecord&) const = default;
};

// A Smart Folder's manifest keyed by relative path; ordered, so paths below one folder are a range.
using TreeManifest = std::map<std::string, TreeFileRecord>;

} // namespace corvane
