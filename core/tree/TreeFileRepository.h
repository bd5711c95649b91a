#pragma once

#include "core/model/Records.h"
#include "core/storage/DatabasePool.h"
#include "core/tree/TreeFileAccess.h"
#include "core/tree/TreeFileRecord.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// The tree writer's record of the files it put into each Smart Folder's output folder.
// Every operation is one read or one write transaction; database errors pass through.
class TreeFileRepository {
public:
    explicit TreeFileRepository(std::shared_ptr<DatabasePool> dbPool) : dbPool_(std::move(dbPool)) {}

    TreeManifest fetchAll(const std::string& mappingId) const;
    // How many rows the Smart Folder's manifest has.
    std::size_t count(const std::string& mappingId) const;
    // The message's file in the Smart Folder's tree, the requested format's first.
    std::optional<std::string> messagePath(const std::string& mappingId, const std::string& messageId,
                                           MessageFormat format) const;
    void upsert(const TreeFileRecord& record) const;
    void remove(const std::string& mappingId, const std::string& relativePath) const;
    void deleteForMapping(const std::string& mappingId) const;
    // Stores the Smart Folder as writing into another folder (a new Smart Folder, or one pointed
    // at another folder) and forgets, in the same transaction, every file it wrote before but
    // those the new folder holds byte for byte at the same place (a folder the user moved
    // there): a write of the old folder still running sees the new folder when it ends, and the
    // user's own files at those paths are never taken for Corvane's. Reads those files first.
    void storeInNewFolder(const MappingRecord& mapping,
                          const TreeFileAccess& files = TreeFileAccess::live()) const;

private:
    std::shared_ptr<DatabasePool> dbPool_;
};

// Attachment references run inside a read or write the caller holds, so they join the caller's
// own statements in one transaction.
namespace TreeAttachmentRefs {

std::vector<TreeAttachmentRefRecord> fetchAll(DatabaseConnection& db, const std::string& mappingId);
// Makes `refs` the complete set of the message's references.
void replaceAll(DatabaseConnection& db, const std::string& mappingId, const std::string& messageId,
                const std::vector<TreeAttachmentRefRecord>& refs);
// Drops every reference of the Smart Folder whose message is not kept.
void deleteAll(DatabaseConnection& db, const std::string& mappingId,
               const std::set<std::string>& keepingMessageIds);

} // namespace TreeAttachmentRefs

// Forgets every file the Smart Folder's writes recorded, inside the caller's transaction.
void forgetWrittenFiles(DatabaseConnection& db, const std::string& mappingId);

} // namespace corvane
