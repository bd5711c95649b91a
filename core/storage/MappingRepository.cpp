/*
 * Keeps the mapping rows and rewrites their rules when an account goes away. Each member function
 * runs the static overload of the same name in one pool transaction; the static ones take a
 * connection so that several steps can share a caller's transaction. The targeted updates touch
 * just their own columns, while removeAccount decodes each rule, changes it in memory and writes
 * the whole record back.
 */
#include "core/storage/MappingRepository.h"

#include "core/model/MappingRule.h"
#include "core/storage/RecordPersistence.h"

#include <algorithm>

namespace corvane {

std::optional<MappingRecord> MappingRepository::fetch(std::string_view id) const {
    return dbPool->read([&](DatabaseConnection& db) { return fetch(db, id); });
}

std::vector<MappingRecord> MappingRepository::fetchAll() const {
    return dbPool->read([](DatabaseConnection& db) { return fetchAll(db); });
}

void MappingRepository::upsert(const MappingRecord& mapping) const {
    dbPool->write([&](DatabaseConnection& db) { upsert(db, mapping); });
}

std::vector<MappingRecord> MappingRepository::removeAccount(std::string_view accountId) const {
    return dbPool->write([&](DatabaseConnection& db) { return removeAccount(db, accountId); });
}

void MappingRepository::updateDisplayName(std::string_view id, std::string_view displayName) const {
    dbPool->write([&](DatabaseConnection& db) { updateDisplayName(db, id, displayName); });
}

void MappingRepository::updateOutputBookmark(std::string_view id, const Bytes& bookmark) const {
    dbPool->write([&](DatabaseConnection& db) { updateOutputBookmark(db, id, bookmark); });
}

void MappingRepository::updateStatus(std::string_view id, std::string_view status) const {
    dbPool->write([&](DatabaseConnection& db) { updateStatus(db, id, status); });
}

void MappingRepository::updateSummarization(std::string_view id, const std::optional<std::string>& presetId,
                                            bool autoSummarize) const {
    dbPool->write([&](DatabaseConnection& db) { updateSummarization(db, id, presetId, autoSummarize); });
}

void MappingRepository::remove(std::string_view id) const {
    dbPool->write([&](DatabaseConnection& db) { remove(db, id); });
}

std::optional<MappingRecord> MappingRepository::fetch(DatabaseConnection& db, std::string_view id) {
    return fetchRecord<MappingRecord>(db, {id});
}

std::vector<MappingRecord> MappingRepository::fetchAll(DatabaseConnection& db) {
    // The id comes last to settle rows with equal name and creation time, so repeated reads list
    // them in the same order.
    return db.fetchAll<MappingRecord>("SELECT * FROM mappings ORDER BY display_name, created_at, id");
}

void MappingRepository::upsert(DatabaseConnection& db, const MappingRecord& mapping) {
    saveRecord(db, mapping);
}

// Needs a write transaction around it: the rows are read, judged and then changed, and a failure
// halfway must undo the deletions already made.
std::vector<MappingRecord> MappingRepository::removeAccount(DatabaseConnection& db,
                                                            std::string_view accountId) {
    std::vector<MappingRecord> removed;
    // The rows are all in memory before the loop starts, so deleting and updating in the body
    // cannot disturb a running query.
    for (MappingRecord& mapping : db.fetchAll<MappingRecord>("SELECT * FROM mappings")) {
        const auto accounts = mapping.accountIds();
        if (std::find(accounts.begin(), accounts.end(), accountId) == accounts.end()) {
            continue;
        }
        // No value means that nothing of the rule is left once the account is out, and the row
        // goes; otherwise the row stays with the shortened rule.
        const auto remaining = MappingRule::removingAccount(accountId, MappingRule::tokens(mapping.ruleJSON));
        if (!remaining) {
            remove(db, mapping.id);
            // Moved only after the delete, which still reads mapping.id.
            removed.push_back(std::move(mapping));
            continue;
        }
        MappingRecord rewritten = mapping;
        rewritten.ruleJSON = MappingRule::encoded(*remaining);
        // A plain update: the row was read in this transaction, so it cannot be missing.
        updateRecord<MappingRecord>(db, recordArguments(rewritten));
    }
    return removed;
}

// As in the other targeted updates below, an id without a row matches nothing, so no row is
// created.
void MappingRepository::updateDisplayName(DatabaseConnection& db, std::string_view id,
                                          std::string_view displayName) {
    db.execute("UPDATE mappings SET display_name = ? WHERE id = ?", {displayName, id});
}

void MappingRepository::updateOutputBookmark(DatabaseConnection& db, std::string_view id,
                                             const Bytes& bookmark) {
    db.execute("UPDATE mappings SET output_path_bookmark = ? WHERE id = ?", {bookmark, id});
}

void MappingRepository::updateStatus(DatabaseConnection& db, std::string_view id, std::string_view status) {
    db.execute("UPDATE mappings SET status = ? WHERE id = ?", {status, id});
}

void MappingRepository::updateSummarization(DatabaseConnection& db, std::string_view id,
                                            const std::optional<std::string>& presetId, bool autoSummarize) {
    // With no preset and autoSummarize true, the row gets NULL and false. Choosing a preset later
    // does not bring the flag back by itself; the caller has to pass it again.
    db.execute("UPDATE mappings SET summarize_preset_id = ?, auto_summarize = ? WHERE id = ?",
               {presetId, presetId.has_value() && autoSummarize, id});
}

void MappingRepository::remove(DatabaseConnection& db, std::string_view id) {
    deleteRecord<MappingRecord>(db, {id});
}

} // namespace corvane
