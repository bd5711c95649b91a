#include "core/storage/MultiAccountMappingsMigration.h"

#include "core/model/MappingRule.h"
#include "core/model/Records.h"
#include "core/tree/OutputFolderValidator.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane::MultiAccountMappingsMigration {

namespace {

using Tokens = std::vector<MappingRuleToken>;

struct Mapping {
    std::string id;
    std::string displayName;
    std::optional<std::string> outputPath;
    std::optional<std::int64_t> lastSyncAt;
    Tokens tokens;
};

std::string labelKey(std::string_view accountId, std::string_view labelId) {
    std::string key(accountId);
    key.push_back('\0');
    key.append(labelId);
    return key;
}

std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

MappingRuleToken structural(MappingRuleToken::Kind kind, std::string value = {}) {
    MappingRuleToken token;
    token.kind = kind;
    token.value = std::move(value);
    return token;
}

// A side that holds an AND is bracketed so that joining it with OR keeps its meaning.
Tokens grouped(const Tokens& tokens) {
    const bool hasAnd = std::any_of(tokens.begin(), tokens.end(), [](const MappingRuleToken& token) {
        return token.kind == MappingRuleToken::Kind::op && upperCased(token.value) == "AND";
    });
    if (!hasAnd) {
        return tokens;
    }
    Tokens result;
    result.reserve(tokens.size() + 2);
    result.push_back(structural(MappingRuleToken::Kind::groupOpen));
    result.insert(result.end(), tokens.begin(), tokens.end());
    result.push_back(structural(MappingRuleToken::Kind::groupClose));
    return result;
}

bool nests(const std::string& key, const std::string& accepted) {
    auto withSlash = [](const std::string& text) { return text.ends_with('/') ? text : text + "/"; };
    return key == accepted || key.starts_with(withSlash(accepted)) || accepted.starts_with(withSlash(key));
}

void recordActivity(DatabaseConnection& db, std::int64_t createdAt, std::string_view message,
                    const std::string& details) {
    db.execute("INSERT INTO activity_events (created_at, category, message, details) VALUES (?, ?, ?, ?)",
               {createdAt, "mapping", message, details});
}

constexpr std::string_view copiedColumns =
    "id, rule_json, display_name, provider_item_id, linked_path, linked_path_bookmark, layout,\n"
    "materialization_policy, created_at, keep_downloaded, status, last_sync_at, output_path,\n"
    "output_path_bookmark, attachments_mode, include_raw_eml, hardened, summarize_preset_id,\n"
    "auto_summarize, attachment_types, exclude_inline_images, message_format";

} // namespace

void migrate(DatabaseConnection& db, std::chrono::system_clock::time_point now) {
    const std::int64_t createdAt = wholeSeconds(now);

    std::unordered_map<std::string, std::string> labelNames;
    db.forEachRow("SELECT account_id, label_id, name FROM labels", {}, [&](const DatabaseRow& row) {
        const std::string key = labelKey(row.text("account_id"), row.text("label_id"));
        if (auto name = row.optionalText("name")) {
            labelNames[key] = std::move(*name);
        } else {
            labelNames.erase(key);
        }
    });

    std::vector<Mapping> mappings;
    db.forEachRow(
        "SELECT id, account_id, label_id, rule_json, display_name, output_path, last_sync_at\n"
        "FROM mappings ORDER BY created_at, id",
        {}, [&](const DatabaseRow& row) {
            const std::string accountId = row.text("account_id");
            const std::string labelId = row.text("label_id");
            Tokens tokens;
            if (const auto rule = row.optionalText("rule_json")) {
                tokens = MappingRule::tokens(*rule);
            }
            if (tokens.empty()) {
                const auto name = labelNames.find(labelKey(accountId, labelId));
                tokens.push_back(MappingRuleToken::label(
                    labelId, accountId,
                    name == labelNames.end() ? std::nullopt : std::optional<std::string>(name->second)));
            }
            for (MappingRuleToken& token : tokens) {
                if (token.kind == MappingRuleToken::Kind::label) {
                    token.accountId = accountId;
                }
            }
            mappings.push_back(Mapping{
                .id = row.text("id"),
                .displayName = row.text("display_name"),
                .outputPath = row.optionalText("output_path"),
                .lastSyncAt = row.optionalInteger("last_sync_at"),
                .tokens = std::move(tokens),
            });
        });

    std::map<std::string, std::string> folderKeys;
    for (const Mapping& mapping : mappings) {
        if (mapping.outputPath) {
            folderKeys[mapping.id] =
                OutputFolderValidator::comparisonKey(std::filesystem::path(*mapping.outputPath));
        }
    }

    // Smart Folders writing into one folder become one: the oldest keeps its id, name and folder.
    std::set<std::string> mergedAway;
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        Mapping& survivor = mappings[i];
        const auto survivorKey = folderKeys.find(survivor.id);
        if (mergedAway.contains(survivor.id) || survivorKey == folderKeys.end()) {
            continue;
        }
        for (std::size_t j = i + 1; j < mappings.size(); ++j) {
            const Mapping& duplicate = mappings[j];
            const auto duplicateKey = folderKeys.find(duplicate.id);
            if (mergedAway.contains(duplicate.id) || duplicateKey == folderKeys.end() ||
                duplicateKey->second != survivorKey->second) {
                continue;
            }
            Tokens joined = grouped(survivor.tokens);
            joined.push_back(structural(MappingRuleToken::Kind::op, "OR"));
            const Tokens other = grouped(duplicate.tokens);
            joined.insert(joined.end(), other.begin(), other.end());
            survivor.tokens = std::move(joined);
            if (!duplicate.lastSyncAt) {
                survivor.lastSyncAt.reset();
            }
            for (const std::string table : {"tree_files", "tree_attachment_refs"}) {
                db.execute("UPDATE OR IGNORE " + table + " SET mapping_id = ? WHERE mapping_id = ?",
                           {survivor.id, duplicate.id});
                db.execute("DELETE FROM " + table + " WHERE mapping_id = ?", {duplicate.id});
            }
            db.execute("DELETE FROM mappings WHERE id = ?", {duplicate.id});
            recordActivity(db, createdAt, "Merged Smart Folders sharing a folder",
                           duplicate.displayName + " into " + survivor.displayName + " \u2192 " +
                               survivor.outputPath.value_or(""));
            mergedAway.insert(duplicate.id);
        }
    }
    std::erase_if(mappings, [&](const Mapping& mapping) { return mergedAway.contains(mapping.id); });

    // Of two nested folders the older Smart Folder keeps its own; the younger loses it.
    std::vector<std::string> acceptedKeys;
    for (Mapping& mapping : mappings) {
        const auto key = folderKeys.find(mapping.id);
        if (key == folderKeys.end()) {
            continue;
        }
        const bool conflicts =
            std::any_of(acceptedKeys.begin(), acceptedKeys.end(),
                        [&](const std::string& accepted) { return nests(key->second, accepted); });
        if (!conflicts) {
            acceptedKeys.push_back(key->second);
            continue;
        }
        recordActivity(db, createdAt, "Cleared a Smart Folder\u2019s folder nested with another\u2019s",
                       mapping.displayName + ": " + mapping.outputPath.value_or(""));
        mapping.outputPath.reset();
        db.execute("UPDATE mappings SET output_path = NULL, output_path_bookmark = NULL WHERE id = ?",
                   {mapping.id});
    }

    for (const Mapping& mapping : mappings) {
        db.execute("UPDATE mappings SET rule_json = ?, last_sync_at = ? WHERE id = ?",
                   {MappingRule::encoded(mapping.tokens), mapping.lastSyncAt, mapping.id});
    }

    db.executeScript(R"sql(
CREATE TABLE new_mappings (
    id TEXT PRIMARY KEY,
    rule_json TEXT NOT NULL,
    display_name TEXT NOT NULL,
    provider_item_id TEXT NOT NULL UNIQUE,
    linked_path TEXT,
    linked_path_bookmark BLOB,
    layout TEXT NOT NULL,
    materialization_policy TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    keep_downloaded BOOLEAN NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'active',
    last_sync_at INTEGER,
    output_path TEXT,
    output_path_bookmark BLOB,
    attachments_mode TEXT NOT NULL DEFAULT 'metadataOnly',
    include_raw_eml BOOLEAN NOT NULL DEFAULT 0,
    hardened BOOLEAN NOT NULL DEFAULT 0,
    summarize_preset_id TEXT,
    auto_summarize BOOLEAN NOT NULL DEFAULT 0,
    attachment_types TEXT NOT NULL DEFAULT '',
    exclude_inline_images BOOLEAN NOT NULL DEFAULT 0,
    message_format TEXT NOT NULL DEFAULT 'markdown'
);
)sql");
    const std::string columns(copiedColumns);
    db.execute("INSERT INTO new_mappings (" + columns + ") SELECT " + columns + " FROM mappings");
    db.executeScript("DROP TABLE mappings");
    db.executeScript("ALTER TABLE new_mappings RENAME TO mappings");
}

} // namespace corvane::MultiAccountMappingsMigration
