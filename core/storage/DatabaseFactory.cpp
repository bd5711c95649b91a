#include "core/storage/DatabaseFactory.h"

#include "core/model/Records.h"
#include "core/platform/Utf8.h"
#include "core/platform/Uuid.h"
#include "core/storage/MultiAccountMappingsMigration.h"

#include <unicode/uchar.h>

#include <charconv>
#include <string>

namespace corvane {

namespace {

constexpr std::string_view presetName = "Claude Code";
constexpr std::string_view presetPrompt =
    "Summarise each of the following emails in one line. Describe only the new content each email adds "
    "\u2014 not what its quoted history already said.";
constexpr std::string_view currentDefaultCommand =
    "claude -p --model claude-sonnet-5 \"$(cat {promptFile})\"";
constexpr std::string_view olderDefaultCommand = "claude -p \"$(cat {promptFile})\"";
constexpr std::string_view answerContractSentence =
    "Return a strict JSON array and nothing else: [{\"message_id\": \"...\", \"summary\": \"...\"}] with "
    "exactly "
    "one entry per email.";

void initial(DatabaseConnection& db) {
    db.executeScript(R"sql(
CREATE TABLE accounts (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL,
    oauth_token_ref TEXT NOT NULL,
    last_history_id TEXT,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE labels (
    account_id TEXT NOT NULL REFERENCES accounts ON DELETE CASCADE,
    label_id TEXT NOT NULL,
    name TEXT NOT NULL,
    type TEXT NOT NULL,
    color TEXT,
    PRIMARY KEY (account_id, label_id)
);
CREATE TABLE mappings (
    id TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts ON DELETE CASCADE,
    label_id TEXT NOT NULL,
    display_name TEXT NOT NULL,
    provider_item_id TEXT NOT NULL UNIQUE,
    linked_path TEXT,
    linked_path_bookmark BLOB,
    layout TEXT NOT NULL,
    materialization_policy TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE messages (
    account_id TEXT NOT NULL REFERENCES accounts ON DELETE CASCADE,
    message_id TEXT NOT NULL,
    thread_id TEXT NOT NULL,
    internal_date INTEGER,
    subject TEXT,
    from_name TEXT,
    from_email TEXT,
    date_header TEXT,
    size_estimate INTEGER,
    raw_cached BOOLEAN NOT NULL DEFAULT 0,
    last_opened_at INTEGER,
    PRIMARY KEY (account_id, message_id)
);
CREATE TABLE message_labels (
    account_id TEXT NOT NULL,
    message_id TEXT NOT NULL,
    label_id TEXT NOT NULL,
    PRIMARY KEY (account_id, message_id, label_id),
    FOREIGN KEY (account_id, message_id) REFERENCES messages ON DELETE CASCADE
);
CREATE TABLE provider_items (
    item_id TEXT PRIMARY KEY,
    parent_item_id TEXT NOT NULL,
    account_id TEXT,
    mapping_id TEXT,
    message_id TEXT,
    kind TEXT NOT NULL,
    filename TEXT NOT NULL,
    content_type TEXT NOT NULL,
    size INTEGER,
    materialized BOOLEAN NOT NULL DEFAULT 0
);
CREATE TABLE activity_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    created_at INTEGER NOT NULL,
    category TEXT NOT NULL,
    message TEXT NOT NULL,
    details TEXT
);
)sql");
}

void fakeSyncAndCachePolicy(DatabaseConnection& db) {
    db.executeScript(R"sql(
ALTER TABLE mappings ADD COLUMN keep_downloaded BOOLEAN NOT NULL DEFAULT 0;
ALTER TABLE mappings ADD COLUMN status TEXT NOT NULL DEFAULT 'active';
ALTER TABLE mappings ADD COLUMN last_sync_at INTEGER;
ALTER TABLE messages ADD COLUMN keep_downloaded BOOLEAN NOT NULL DEFAULT 0;
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
)sql");
}

void uniqueMappingLabels(DatabaseConnection& db) {
    db.execute("DELETE FROM mappings\n"
               "WHERE EXISTS (\n"
               "    SELECT 1\n"
               "    FROM mappings AS keeper\n"
               "    WHERE keeper.account_id = mappings.account_id\n"
               "        AND keeper.label_id = mappings.label_id\n"
               "        AND (\n"
               "            keeper.created_at < mappings.created_at\n"
               "            OR (keeper.created_at = mappings.created_at AND keeper.id < mappings.id)\n"
               "        )\n"
               ")");
    db.executeScript("CREATE UNIQUE INDEX mappings_account_label_unique ON mappings (account_id, label_id)");
}

void secondsDatesAndProviderItemDates(DatabaseConnection& db) {
    db.execute("UPDATE messages\n"
               "SET internal_date = internal_date / 1000\n"
               "WHERE internal_date > 10000000000");
    db.executeScript("ALTER TABLE provider_items ADD COLUMN internal_date INTEGER");
}

void providerIndexGeneration(DatabaseConnection& db) {
    db.executeScript(R"sql(
CREATE TABLE provider_index_state (
    id INTEGER PRIMARY KEY,
    generation INTEGER NOT NULL DEFAULT 1
);
INSERT INTO provider_index_state (id, generation) VALUES (1, 1);
)sql");
}

void summaries(DatabaseConnection& db) {
    db.executeScript(R"sql(
CREATE TABLE summaries (
    account_id TEXT,
    gmail_message_id TEXT,
    summary TEXT NOT NULL,
    written_at DATETIME NOT NULL,
    prompt_hash TEXT,
    model TEXT,
    PRIMARY KEY (account_id, gmail_message_id)
);
)sql");
}

void mappingAgentView(DatabaseConnection& db) {
    db.executeScript(R"sql(
ALTER TABLE mappings ADD COLUMN output_path TEXT;
ALTER TABLE mappings ADD COLUMN output_path_bookmark BLOB;
ALTER TABLE mappings ADD COLUMN attachments_mode TEXT NOT NULL DEFAULT 'metadataOnly';
ALTER TABLE mappings ADD COLUMN include_raw_eml BOOLEAN NOT NULL DEFAULT 0;
ALTER TABLE mappings ADD COLUMN hardened BOOLEAN NOT NULL DEFAULT 0;
)sql");
}

void treeFiles(DatabaseConnection& db) {
    db.executeScript(R"sql(
CREATE TABLE tree_files (
    mapping_id TEXT NOT NULL,
    relative_path TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    inputs_hash TEXT,
    written_at INTEGER NOT NULL,
    PRIMARY KEY (mapping_id, relative_path)
);
)sql");
}

void summarizePresets(DatabaseConnection& db, Clock& clock) {
    db.executeScript(R"sql(
CREATE TABLE summarize_presets (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    prompt TEXT NOT NULL,
    runner_command TEXT NOT NULL,
    batch_size INTEGER NOT NULL,
    overlap INTEGER NOT NULL,
    created_at INTEGER NOT NULL
);
ALTER TABLE mappings ADD COLUMN summarize_preset_id TEXT;
ALTER TABLE mappings ADD COLUMN auto_summarize BOOLEAN NOT NULL DEFAULT 0;
)sql");
    auto setting = [&](std::string_view key) {
        return db.scalarText("SELECT value FROM settings WHERE key = ?", {key});
    };
    const std::string command = setting("summarize.command").value_or(std::string(currentDefaultCommand));

    std::int64_t batch = 100;
    if (const auto text = setting("summarize.batch_size")) {
        batch = DatabaseFactory::parseWholeNumber(*text).value_or(100);
    }
    batch = std::max<std::int64_t>(batch, 1);

    std::int64_t overlap = 10;
    if (const auto text = setting("summarize.overlap")) {
        overlap = DatabaseFactory::parseWholeNumber(*text).value_or(10);
    }
    overlap = std::min(std::max<std::int64_t>(overlap, 0), batch - 1);

    db.execute(
        "INSERT INTO summarize_presets (id, name, prompt, runner_command, batch_size, overlap, created_at)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {Uuid::random().toString(), presetName, presetPrompt, command, batch, overlap,
         wholeSeconds(clock.now())});
}

// Trims Unicode white space, line breaks included, at both ends.
std::string trimmedWhiteSpace(std::string_view text) {
    std::u32string codePoints = utf8::decode(text);
    std::size_t first = 0;
    std::size_t last = codePoints.size();
    while (first < last && u_isUWhiteSpace(static_cast<UChar32>(codePoints[first]))) {
        ++first;
    }
    while (last > first && u_isUWhiteSpace(static_cast<UChar32>(codePoints[last - 1]))) {
        --last;
    }
    return utf8::encode(std::u32string_view(codePoints).substr(first, last - first));
}

void summarizePromptContract(DatabaseConnection& db) {
    db.execute("UPDATE summarize_presets SET runner_command = ? WHERE runner_command = ?",
               {currentDefaultCommand, olderDefaultCommand});
    std::vector<std::pair<std::string, std::string>> prompts;
    db.forEachRow("SELECT id, prompt FROM summarize_presets", {},
                  [&](const DatabaseRow& row) { prompts.emplace_back(row.text("id"), row.text("prompt")); });
    for (auto& [id, prompt] : prompts) {
        if (prompt.find(answerContractSentence) == std::string::npos) {
            continue;
        }
        std::string stripped;
        std::size_t from = 0;
        for (std::size_t at; (at = prompt.find(answerContractSentence, from)) != std::string::npos;
             from = at + answerContractSentence.size()) {
            stripped.append(prompt, from, at - from);
        }
        stripped.append(prompt, from);
        db.execute("UPDATE summarize_presets SET prompt = ? WHERE id = ?", {trimmedWhiteSpace(stripped), id});
    }
}

void messageCreatedAt(DatabaseConnection& db) {
    db.executeScript("ALTER TABLE messages ADD COLUMN created_at INTEGER");
    db.execute("UPDATE messages SET created_at = internal_date");
}

void mappingRules(DatabaseConnection& db) {
    db.executeScript("ALTER TABLE mappings ADD COLUMN rule_json TEXT");
}

void attachmentFilters(DatabaseConnection& db) {
    db.executeScript(R"sql(
ALTER TABLE mappings ADD COLUMN attachment_types TEXT NOT NULL DEFAULT '';
ALTER TABLE mappings ADD COLUMN exclude_inline_images BOOLEAN NOT NULL DEFAULT 0;
)sql");
}

void threadAttachmentRefs(DatabaseConnection& db) {
    db.executeScript(R"sql(
CREATE TABLE tree_attachment_refs (
    mapping_id TEXT NOT NULL REFERENCES mappings ON DELETE CASCADE,
    message_id TEXT NOT NULL,
    thread_id TEXT NOT NULL,
    part_key TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    relative_path TEXT NOT NULL,
    PRIMARY KEY (mapping_id, message_id, part_key)
);
CREATE INDEX tree_attachment_refs_mapping_thread ON tree_attachment_refs (mapping_id, thread_id);
)sql");
}

void treeFileStat(DatabaseConnection& db) {
    db.executeScript(R"sql(
ALTER TABLE tree_files ADD COLUMN file_size INTEGER;
ALTER TABLE tree_files ADD COLUMN file_mtime_ns INTEGER;
ALTER TABLE tree_files ADD COLUMN file_inode INTEGER;
)sql");
}

void mappingMessageFormat(DatabaseConnection& db) {
    db.executeScript("ALTER TABLE mappings ADD COLUMN message_format TEXT NOT NULL DEFAULT 'markdown'");
}

void accountSignedOut(DatabaseConnection& db) {
    db.executeScript("ALTER TABLE accounts ADD COLUMN signed_out_at INTEGER");
}

// Indexes that serve reads, created at open rather than by a migration (they change no stored
// value): each account's messages with their threads and dates straight from the index for the
// selection of Smart Folders, the few cached messages without reading every row, and the labels
// of each conversation a history pass touches.
void readIndexes(DatabaseConnection& db) {
    db.executeScript(R"sql(
CREATE INDEX IF NOT EXISTS messages_account_selection
    ON messages (account_id, message_id, thread_id, internal_date);
CREATE INDEX IF NOT EXISTS messages_raw_cached ON messages (account_id, message_id) WHERE raw_cached;
CREATE INDEX IF NOT EXISTS messages_account_thread ON messages (account_id, thread_id);
)sql");
}

} // namespace

std::optional<std::int64_t> DatabaseFactory::parseWholeNumber(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    // from_chars takes a leading "-" but not "+".
    const std::string_view parsed = text.front() == '+' ? text.substr(1) : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
    if (error != std::errc() || end != parsed.data() + parsed.size()) {
        return std::nullopt;
    }
    return value;
}

DatabaseMigrator DatabaseFactory::makeMigrator(Clock& clock) {
    DatabaseMigrator migrator;
    migrator.registerMigration("0001_initial", initial);
    migrator.registerMigration("0002_fake_sync_and_cache_policy", fakeSyncAndCachePolicy);
    migrator.registerMigration("0003_unique_mapping_labels", uniqueMappingLabels);
    migrator.registerMigration("0004_seconds_dates_and_provider_item_dates",
                               secondsDatesAndProviderItemDates);
    migrator.registerMigration("0005_provider_index_generation", providerIndexGeneration);
    migrator.registerMigration("0006_summaries", summaries);
    migrator.registerMigration("0007_mapping_agent_view", mappingAgentView);
    migrator.registerMigration("0008_tree_files", treeFiles);
    migrator.registerMigration("0009_summarize_presets",
                               [&clock](DatabaseConnection& db) { summarizePresets(db, clock); });
    migrator.registerMigration("0010_summarize_prompt_contract", summarizePromptContract);
    migrator.registerMigration("0011_message_created_at", messageCreatedAt);
    migrator.registerMigration("0012_mapping_rules", mappingRules);
    migrator.registerMigration("0013_attachment_filters", attachmentFilters);
    migrator.registerMigration("0014_thread_attachment_refs", threadAttachmentRefs);
    migrator.registerMigration("0015_tree_file_stat", treeFileStat);
    migrator.registerMigration("0016_mapping_message_format", mappingMessageFormat);
    migrator.registerMigration("0017_multi_account_mappings", [&clock](DatabaseConnection& db) {
        MultiAccountMappingsMigration::migrate(db, clock.now());
    });
    migrator.registerMigration("0018_account_signed_out", accountSignedOut);
    migrator.registerOpenStep("read_indexes", readIndexes);
    return migrator;
}

} // namespace corvane
