/*
 * Keeps summaries and summariser presets in the database through two layers. The const members
 * take a connection from the pool, through read or write, and pass it to the static overload of
 * the same name, which does the work. Code that already holds a connection calls the static
 * overload directly, so its changes become part of the work under way on that connection.
 */
#include "core/storage/SummaryRepository.h"

#include "core/storage/RecordPersistence.h"

namespace corvane {

std::map<std::string, SummaryRecord> SummaryRepository::fetchAll(std::string_view accountId) const {
    return dbPool->read([&](DatabaseConnection& db) { return fetchAll(db, accountId); });
}

std::optional<SummaryRecord> SummaryRepository::fetch(std::string_view accountId,
                                                      std::string_view gmailMessageId) const {
    return dbPool->read([&](DatabaseConnection& db) { return fetch(db, accountId, gmailMessageId); });
}

void SummaryRepository::upsert(const SummaryRecord& summary) const {
    dbPool->write([&](DatabaseConnection& db) { upsert(db, summary); });
}

void SummaryRepository::upsertAll(const std::vector<SummaryRecord>& summaries) const {
    // The whole batch runs inside one write call, rather than one write for each summary.
    dbPool->write([&](DatabaseConnection& db) { upsertAll(db, summaries); });
}

void SummaryRepository::remove(std::string_view accountId, std::string_view gmailMessageId) const {
    dbPool->write([&](DatabaseConnection& db) { remove(db, accountId, gmailMessageId); });
}

std::map<std::string, SummaryRecord> SummaryRepository::fetchAll(DatabaseConnection& db,
                                                                 std::string_view accountId) {
    std::map<std::string, SummaryRecord> summaries;
    // The query sets no order; callers get the summaries sorted by message id because the map
    // sorts its keys.
    db.forEachRow("SELECT * FROM summaries WHERE account_id = ?", {accountId}, [&](const DatabaseRow& row) {
        SummaryRecord summary = SummaryRecord::fromRow(row);
        // The id is copied out before the record is moved into the map, since the moved-from
        // record no longer has a dependable id.
        std::string key = summary.gmailMessageId;
        summaries.insert_or_assign(std::move(key), std::move(summary));
    });
    return summaries;
}

std::optional<SummaryRecord> SummaryRepository::fetch(DatabaseConnection& db, std::string_view accountId,
                                                      std::string_view gmailMessageId) {
    // The key parts go in as account id, then message id, the same order that remove uses.
    return fetchRecord<SummaryRecord>(db, {accountId, gmailMessageId});
}

void SummaryRepository::upsert(DatabaseConnection& db, const SummaryRecord& summary) {
    saveRecord(db, summary);
}

// Saves in list order, so a later duplicate overwrites an earlier one. It opens no transaction
// itself: a caller that passes its own connection must supply one if the batch has to succeed or
// fail as a whole. An empty list writes nothing.
void SummaryRepository::upsertAll(DatabaseConnection& db, const std::vector<SummaryRecord>& summaries) {
    for (const SummaryRecord& summary : summaries) {
        saveRecord(db, summary);
    }
}

void SummaryRepository::remove(DatabaseConnection& db, std::string_view accountId,
                               std::string_view gmailMessageId) {
    deleteRecord<SummaryRecord>(db, {accountId, gmailMessageId});
}

void SummarizePresetRepository::upsert(const SummarizePresetRecord& preset) const {
    dbPool->write([&](DatabaseConnection& db) { upsert(db, preset); });
}

std::vector<SummarizePresetRecord> SummarizePresetRepository::fetchAll() const {
    return dbPool->read([](DatabaseConnection& db) { return fetchAll(db); });
}

std::optional<SummarizePresetRecord> SummarizePresetRepository::fetch(std::string_view id) const {
    return dbPool->read([&](DatabaseConnection& db) { return fetch(db, id); });
}

void SummarizePresetRepository::remove(std::string_view id) const {
    dbPool->write([&](DatabaseConnection& db) { remove(db, id); });
}

void SummarizePresetRepository::upsert(DatabaseConnection& db, const SummarizePresetRecord& preset) {
    saveRecord(db, preset);
}

std::vector<SummarizePresetRecord> SummarizePresetRepository::fetchAll(DatabaseConnection& db) {
    // The id settles ties, so presets created at the same time keep a stable order between calls.
    return db.fetchAll<SummarizePresetRecord>("SELECT * FROM summarize_presets ORDER BY created_at, id");
}

std::optional<SummarizePresetRecord> SummarizePresetRepository::fetch(DatabaseConnection& db,
                                                                      std::string_view id) {
    return fetchRecord<SummarizePresetRecord>(db, {id});
}

void SummarizePresetRepository::remove(DatabaseConnection& db, std::string_view id) {
    // Clears the references before the preset goes, so no mapping is left pointing at a deleted
    // id. Both columns change in one statement: a mapping with this preset and auto_summarize 1
    // ends with NULL and 0, while mappings with another preset are untouched.
    db.execute(
        "UPDATE mappings SET summarize_preset_id = NULL, auto_summarize = 0 WHERE summarize_preset_id = ?",
        {id});
    deleteRecord<SummarizePresetRecord>(db, {id});
}

} // namespace corvane
