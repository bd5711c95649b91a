/*
 * Keeps two linked sets of rows for each Smart Folder: the manifest of written files and the
 * attachment references that point at some of those files by relative path. The repository's
 * methods open their own read or write on the pool, while the free functions take a connection and
 * join the caller's transaction. Pointing a Smart Folder at another folder uses both: files are
 * checked on disk first, then one transaction clears the old rows, stores the mapping and puts
 * back what was confirmed.
 */
#include "core/tree/TreeFileRepository.h"

#include "core/storage/MappingRepository.h"
#include "core/storage/RecordPersistence.h"
#include "core/text/FilenameSanitizer.h"
#include "core/tree/TreeFiles.h"

namespace corvane {

// A null stat column stays an empty optional, which statMatches treats as no match, so such a row
// is checked by content instead.
TreeFileRecord TreeFileRecord::fromRow(const DatabaseRow& row) {
    return TreeFileRecord{
        .mappingId = row.text("mapping_id"),
        .relativePath = row.text("relative_path"),
        .contentHash = row.text("content_hash"),
        .inputsHash = row.optionalText("inputs_hash"),
        .writtenAt = row.integer("written_at"),
        .fileSize = row.optionalInteger("file_size"),
        .fileModifiedNs = row.optionalInteger("file_mtime_ns"),
        .fileInode = row.optionalInteger("file_inode"),
    };
}

// The names must stay in step with fromRow, or a stored record would not read back the same.
DatabaseColumns TreeFileRecord::columns() const {
    return {{"mapping_id", mappingId},         {"relative_path", relativePath}, {"content_hash", contentHash},
            {"inputs_hash", inputsHash},       {"written_at", writtenAt},       {"file_size", fileSize},
            {"file_mtime_ns", fileModifiedNs}, {"file_inode", fileInode}};
}

TreeAttachmentRefRecord TreeAttachmentRefRecord::fromRow(const DatabaseRow& row) {
    return TreeAttachmentRefRecord{
        .mappingId = row.text("mapping_id"),
        .messageId = row.text("message_id"),
        .threadId = row.text("thread_id"),
        .partKey = row.text("part_key"),
        .contentHash = row.text("content_hash"),
        .relativePath = row.text("relative_path"),
    };
}

DatabaseColumns TreeAttachmentRefRecord::columns() const {
    return {{"mapping_id", mappingId}, {"message_id", messageId},     {"thread_id", threadId},
            {"part_key", partKey},     {"content_hash", contentHash}, {"relative_path", relativePath}};
}

TreeManifest TreeFileRepository::fetchAll(const std::string& mappingId) const {
    return dbPool_->read([&](DatabaseConnection& db) {
        TreeManifest manifest;
        // In key order, as the primary key's index holds them: each row goes in at the end.
        db.forEachRow("SELECT * FROM tree_files WHERE mapping_id = ? ORDER BY relative_path", {mappingId},
                      [&](const DatabaseRow& row) {
                          auto record = TreeFileRecord::fromRow(row);
                          // Copied before the call below, because the record that holds the path
                          // is moved from there.
                          auto path = record.relativePath;
                          manifest.emplace_hint(manifest.end(), std::move(path), std::move(record));
                      });
        return manifest;
    });
}

std::size_t TreeFileRepository::count(const std::string& mappingId) const {
    return dbPool_->read([&](DatabaseConnection& db) {
        return static_cast<std::size_t>(
            db.scalarInteger("SELECT COUNT(*) FROM tree_files WHERE mapping_id = ?", {mappingId})
                .value_or(0));
    });
}

std::optional<std::string> TreeFileRepository::messagePath(const std::string& mappingId,
                                                           const std::string& messageId,
                                                           MessageFormat format) const {
    // The brackets make the match exact: id "18a" looks for "[18a]" and does not find "[18ab]".
    // The id passes through the file name sanitizer first, since the search runs over file names.
    const auto needle = "[" + FilenameSanitizer::sanitize(messageId, "message") + "]";
    const auto preferred = std::string("%.") + std::string(fileExtension(format));
    return dbPool_->read([&](DatabaseConnection& db) {
        // The id is matched with instr, so a "%" or "_" in it is plain text and not a LIKE
        // wildcard. The comparison in ORDER BY yields 1 or 0, so descending order puts the
        // requested format first and the other one serves as fallback. Among equals the smallest
        // path wins, which keeps the answer stable.
        return db.scalarText(
            "SELECT relative_path FROM tree_files WHERE mapping_id = ? "
            "AND (relative_path LIKE 'messages/%.md' OR relative_path LIKE 'messages/%.html') "
            "AND instr(relative_path, ?) > 0 "
            "ORDER BY (relative_path LIKE ?) DESC, relative_path ASC LIMIT 1",
            {mappingId, needle, preferred});
    });
}

void TreeFileRepository::upsert(const TreeFileRecord& record) const {
    dbPool_->write([&](DatabaseConnection& db) {
        // On a known path every column outside the key is overwritten, also with null: a record
        // without stat facts erases those stored earlier.
        db.execute(
            "INSERT INTO tree_files (mapping_id, relative_path, content_hash, inputs_hash, written_at, "
            "file_size, file_mtime_ns, file_inode) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (mapping_id, relative_path) DO UPDATE SET content_hash = excluded.content_hash, "
            "inputs_hash = excluded.inputs_hash, written_at = excluded.written_at, "
            "file_size = excluded.file_size, file_mtime_ns = excluded.file_mtime_ns, "
            "file_inode = excluded.file_inode",
            {record.mappingId, record.relativePath, record.contentHash, record.inputsHash, record.writtenAt,
             record.fileSize, record.fileModifiedNs, record.fileInode});
    });
}

void TreeFileRepository::remove(const std::string& mappingId, const std::string& relativePath) const {
    dbPool_->write([&](DatabaseConnection& db) {
        db.execute("DELETE FROM tree_files WHERE mapping_id = ? AND relative_path = ?",
                   {mappingId, relativePath});
    });
}

// Names the manifest table alone; forgetWrittenFiles clears the attachment references as well.
void TreeFileRepository::deleteForMapping(const std::string& mappingId) const {
    dbPool_->write([&](DatabaseConnection& db) {
        db.execute("DELETE FROM tree_files WHERE mapping_id = ?", {mappingId});
    });
}

void TreeFileRepository::storeInNewFolder(const MappingRecord& mapping, const TreeFileAccess& files) const {
    // Filled before the write transaction opens, so reading and hashing files doesn't hold it up.
    // Stays empty when the mapping has no output path, and then every old row is forgotten.
    std::vector<TreeFileRecord> kept;
    if (mapping.outputPath) {
        const std::filesystem::path folder(*mapping.outputPath);
        for (auto& [path, row] : fetchAll(mapping.id)) {
            // A stored path such as "../a.md" would lead out of the new folder, so its row is
            // dropped without touching the disk.
            if (!isSafeRelativePath(path)) {
                continue;
            }
            const auto check = files.check(pathInside(folder, path), &row);
            // Same bytes under new stat facts, as after a copy. The row takes over the facts of
            // the new file, so that later checks need not hash it again.
            if (check.kind == TreeFileCheck::Kind::restat) {
                row.fileSize = check.stat->size;
                row.fileModifiedNs = check.stat->modificationTimeNanoseconds;
                row.fileInode = static_cast<std::int64_t>(check.stat->inode);
            } else if (check.kind != TreeFileCheck::Kind::unchanged) {
                continue;
            }
            kept.push_back(std::move(row));
        }
    }
    dbPool_->write([&](DatabaseConnection& db) {
        // Must be read before forgetWrittenFiles, which deletes them.
        const auto refs = TreeAttachmentRefs::fetchAll(db, mapping.id);
        forgetWrittenFiles(db, mapping.id);
        MappingRepository::upsert(db, mapping);
        std::set<std::string> keptPaths;
        for (const auto& row : kept) {
            saveRecord(db, row);
            keptPaths.insert(row.relativePath);
        }
        for (const auto& ref : refs) {
            // A reference survives only with its file. Two references sharing one kept path both
            // survive.
            if (keptPaths.contains(ref.relativePath)) {
                saveRecord(db, ref);
            }
        }
    });
}

void forgetWrittenFiles(DatabaseConnection& db, const std::string& mappingId) {
    db.execute("DELETE FROM tree_files WHERE mapping_id = ?", {mappingId});
    TreeAttachmentRefs::deleteAll(db, mappingId, {});
}

namespace TreeAttachmentRefs {

// No order is asked for, so callers must not rely on one.
std::vector<TreeAttachmentRefRecord> fetchAll(DatabaseConnection& db, const std::string& mappingId) {
    return db.fetchAll<TreeAttachmentRefRecord>("SELECT * FROM tree_attachment_refs WHERE mapping_id = ?",
                                                {mappingId});
}

// Deleting first removes parts that are no longer in the list and frees the keys for the plain
// inserts. An empty list leaves the message without references. The inserts use the ids inside
// each reference, so these must agree with the two arguments.
void replaceAll(DatabaseConnection& db, const std::string& mappingId, const std::string& messageId,
                const std::vector<TreeAttachmentRefRecord>& refs) {
    db.execute("DELETE FROM tree_attachment_refs WHERE mapping_id = ? AND message_id = ?",
               {mappingId, messageId});
    for (const auto& ref : refs) {
        db.execute(
            "INSERT INTO tree_attachment_refs (mapping_id, message_id, thread_id, part_key, content_hash, "
            "relative_path) VALUES (?, ?, ?, ?, ?, ?)",
            {ref.mappingId, ref.messageId, ref.threadId, ref.partKey, ref.contentHash, ref.relativePath});
    }
}

void deleteAll(DatabaseConnection& db, const std::string& mappingId,
               const std::set<std::string>& keepingMessageIds) {
    // The list is complete before the first delete, so the deletes don't disturb the loop. An
    // empty set keeps nothing, which is how forgetWrittenFiles clears the whole Smart Folder.
    for (const auto& ref : fetchAll(db, mappingId)) {
        if (!keepingMessageIds.contains(ref.messageId)) {
            db.execute(
                "DELETE FROM tree_attachment_refs WHERE mapping_id = ? AND message_id = ? AND part_key = ?",
                {ref.mappingId, ref.messageId, ref.partKey});
        }
    }
}

} // namespace TreeAttachmentRefs

} // namespace corvane
