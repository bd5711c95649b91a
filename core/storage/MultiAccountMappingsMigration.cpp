/*
 * Rewrites the stored Smart Folders, each tied to one account and label, as rules whose label
 * tokens carry the account. Rows are loaded oldest first, and that order decides which one wins
 * when folders are merged or found nested. Equal folder keys are merged first, so the nesting
 * check afterwards compares distinct folders. Merges and cleared folders are written to the
 * database as they are found, while rules and sync times change in memory and are stored together
 * before the table is copied without its old columns.
 */
#include "core/storage/MultiAccountMappingsMigration.h"

#include "core/model/Records.h"
#include "core/platform/VolumeCaseSensitivity.h"
#include "core/text/UnicodeText.h"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane::MultiAccountMappingsMigration {

namespace {

// The migration keeps its own copies of the rule's stored form and of the output folder key as
// they stood when it was written: a later change to the live rule code or folder checks must not
// change what an old database upgrades to.

// One token of a stored rule.
struct Token {
    std::string kind; // one of tokenKinds
    std::string value;
    std::optional<std::string> labelName;
    std::optional<std::string> accountId;
};

using Tokens = std::vector<Token>;

constexpr std::array<std::string_view, 5> tokenKinds{"label", "op", "groupOpen", "groupClose", "timeRange"};

// An absent key and a JSON null both read as no value. The exception for another type is caught by
// decodedRule, which then gives up the whole rule.
std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    return found->get<std::string>(); // throws for anything but a string
}

// The tokens of stored rule text; anything unreadable is the empty rule.
Tokens decodedRule(std::string_view json) {
    try {
        const auto parsed = nlohmann::json::parse(json);
        if (!parsed.is_array()) {
            return {};
        }
        Tokens tokens;
        tokens.reserve(parsed.size());
        for (const auto& element : parsed) {
            if (!element.is_object()) {
                return {};
            }
            Token token;
            // Kind and value are required: at() throws when either is missing, and the handler
            // below turns that into the empty rule. Keys not read here are ignored, so they are
            // gone once the rule is encoded again.
            token.kind = element.at("kind").get<std::string>();
            // One unknown kind discards the whole rule, because dropping a single token, such as
            // an operator or a bracket, would leave a rule with another meaning. The empty result
            // makes migrate fall back to the row's own label.
            if (std::find(tokenKinds.begin(), tokenKinds.end(), token.kind) == tokenKinds.end()) {
                return {};
            }
            token.value = element.at("value").get<std::string>();
            token.labelName = optionalString(element, "labelName");
            token.accountId = optionalString(element, "accountId");
            tokens.push_back(std::move(token));
        }
        return tokens;
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

// The compact stored text, keys in stored order and absent fields left out; "[]" if it cannot
// be encoded.
std::string encodedRule(const Tokens& tokens) {
    try {
        // ordered_json keeps the keys in the order they are assigned; the plain json type would
        // sort them and put accountId first.
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const Token& token : tokens) {
            nlohmann::ordered_json json;
            json["kind"] = token.kind;
            json["value"] = token.value;
            if (token.labelName) {
                json["labelName"] = *token.labelName;
            }
            if (token.accountId) {
                json["accountId"] = *token.accountId;
            }
            array.push_back(std::move(json));
        }
        return array.dump();
    } catch (const nlohmann::json::exception&) {
        // dump() throws on text that is not valid UTF-8, which ends here instead of failing the
        // migration.
        return "[]";
    }
}

// "." and ".." are folded as text, without looking at links. When no absolute path can be made,
// the path is used as given.
std::string standardizedPath(const std::filesystem::path& folder) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(folder, error);
    if (error) {
        absolute = folder;
    }
    return absolute.lexically_normal().string();
}

// Empty pieces are skipped, so "/a//b/" gives "a" and "b" and a trailing slash makes no difference
// to the folder key. "/" gives no parts at all.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string::npos ? path.size() : slash;
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

// No value means the path could not be resolved, for instance because its last part does not
// exist; folderKey then tries one level higher.
std::optional<std::string> realPath(const std::string& path) {
    // Given a null buffer, realpath allocates the result with malloc, so the pointer is owned here
    // and released with free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return std::string(resolved.get());
}

// A count of zero gives "/", the last prefix that folderKey tries.
std::string joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        path += '/';
        path += parts[i];
    }
    return path.empty() ? "/" : path;
}

// The root locale keeps the result independent of the user's language; Turkish rules, for one,
// would lower "I" to a dotless letter.
std::string lowercased(const std::string& text) {
    auto unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Equal for two spellings of one folder: the longest existing prefix resolved through links,
// the rest appended as written, NFC, lower-cased unless the volume is known to keep case.
std::string folderKey(const std::filesystem::path& folder) {
    const auto parts = components(standardizedPath(folder));

    // This stays the base if not even "/" resolves; existing is then 0 and all parts are appended
    // as written.
    std::string base = "/";
    std::size_t existing = parts.size();
    while (true) {
        if (auto resolved = realPath(joined(parts, existing))) {
            base = std::move(*resolved);
            break;
        }
        if (existing == 0) {
            break;
        }
        --existing;
    }

    // If "/home/mail" links to "/data/mail" and "New" does not exist yet, "/home/mail/New" leaves
    // existing at 2 and base at "/data/mail", so the key becomes "/data/mail/New" before the case
    // step. The slash test keeps a base of "/" from producing "//New".
    std::string key = base;
    for (std::size_t i = existing; i < parts.size(); ++i) {
        if (key.back() != '/') {
            key += '/';
        }
        key += parts[i];
    }
    // An accented letter may be stored as one code point or as a letter plus a combining mark; NFC
    // makes both spellings compare equal.
    key = unicode::nfc(key);
    // An unknown answer is treated like a volume that ignores case. The answer for the existing
    // base decides for the whole key, including the parts that do not exist yet.
    if (volumeSupportsCaseSensitiveNames(base) != std::optional<bool>(true)) {
        key = lowercased(key);
    }
    return key;
}

// The part of a row that the merge and nesting steps need in memory; the other columns stay in the
// table and are copied by SQL at the end.
struct Mapping {
    std::string id;
    std::string displayName;
    std::optional<std::string> outputPath;
    std::optional<std::int64_t> lastSyncAt;
    Tokens tokens;
};

// The zero byte separates the two ids, so that "ab" with "c" and "a" with "bc" give different
// keys.
std::string labelKey(std::string_view accountId, std::string_view labelId) {
    std::string key(accountId);
    key.push_back('\0');
    key.append(labelId);
    return key;
}

// The unsigned char parameter matters: toupper is undefined for the negative values a plain char
// can hold.
std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

Token structural(std::string kind, std::string value = {}) {
    return Token{std::move(kind), std::move(value), std::nullopt, std::nullopt};
}

// A side that holds an AND is bracketed so that joining it with OR keeps its meaning.
Tokens grouped(const Tokens& tokens) {
    const bool hasAnd = std::any_of(tokens.begin(), tokens.end(), [](const Token& token) {
        return token.kind == "op" && upperCased(token.value) == "AND";
    });
    if (!hasAnd) {
        return tokens;
    }
    Tokens result;
    result.reserve(tokens.size() + 2);
    result.push_back(structural("groupOpen"));
    result.insert(result.end(), tokens.begin(), tokens.end());
    result.push_back(structural("groupClose"));
    return result;
}

// The slash is added before the prefix test so that "/m/ab" does not count as lying inside "/m/a".
// A key of "/" already ends in one and nests with every absolute path.
bool nests(const std::string& key, const std::string& accepted) {
    auto withSlash = [](const std::string& text) { return text.ends_with('/') ? text : text + "/"; };
    return key == accepted || key.starts_with(withSlash(accepted)) || accepted.starts_with(withSlash(key));
}

void recordActivity(DatabaseConnection& db, std::int64_t createdAt, std::string_view message,
                    const std::string& details) {
    db.execute("INSERT INTO activity_events (created_at, category, message, details) VALUES (?, ?, ?, ?)",
               {createdAt, "mapping", message, details});
}

// The INSERT and the SELECT share this one list, so each value lands in the column of the same
// name. A column of the new table left out here would get its default instead of the stored value.
constexpr std::string_view copiedColumns =
    "id, rule_json, display_name, provider_item_id, linked_path, linked_path_bookmark, layout,\n"
    "materialization_policy, created_at, keep_downloaded, status, last_sync_at, output_path,\n"
    "output_path_bookmark, attachments_mode, include_raw_eml, hardened, summarize_preset_id,\n"
    "auto_summarize, attachment_types, exclude_inline_images, message_format";

} // namespace

void migrate(DatabaseConnection& db, std::chrono::system_clock::time_point now) {
    // Taken once, so all activity rows of one run carry the same time.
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
    db.forEachRow("SELECT id, account_id, label_id, rule_json, display_name, output_path, last_sync_at\n"
                  "FROM mappings ORDER BY created_at, id",
                  {}, [&](const DatabaseRow& row) {
                      const std::string accountId = row.text("account_id");
                      const std::string labelId = row.text("label_id");
                      Tokens tokens;
                      if (const auto rule = row.optionalText("rule_json")) {
                          tokens = decodedRule(*rule);
                      }
                      // A missing, unreadable or empty rule becomes a single label token made from
                      // the row's own label. Its name stays absent when the labels table has none
                      // for it.
                      if (tokens.empty()) {
                          const auto name = labelNames.find(labelKey(accountId, labelId));
                          tokens.push_back(Token{"label", labelId,
                                                 name == labelNames.end()
                                                     ? std::nullopt
                                                     : std::optional<std::string>(name->second),
                                                 accountId});
                      }
                      // The old row had one account for its whole rule, so its id replaces
                      // whatever account a label token named. Operators, brackets and time ranges
                      // get none.
                      for (Token& token : tokens) {
                          if (token.kind == "label") {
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

    // Computed once, because folderKey consults the file system. A Smart Folder without an output
    // folder gets no entry, and both steps below pass over it.
    std::map<std::string, std::string> folderKeys;
    for (const Mapping& mapping : mappings) {
        if (mapping.outputPath) {
            folderKeys[mapping.id] = folderKey(std::filesystem::path(*mapping.outputPath));
        }
    }

    // Smart Folders writing into one folder become one: the oldest keeps its id, name and folder.
    std::set<std::string> mergedAway;
    // Rows merged away are only marked during these loops, since erasing them would shift the
    // indexes and invalidate the references into the vector.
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
            // "A AND B" merged with "C" gives "(A AND B) OR C". If a third Smart Folder "D" shares
            // the folder, the joined rule still holds an AND and is bracketed again: "((A AND B)
            // OR C) OR D".
            Tokens joined = grouped(survivor.tokens);
            joined.push_back(structural("op", "OR"));
            const Tokens other = grouped(duplicate.tokens);
            joined.insert(joined.end(), other.begin(), other.end());
            survivor.tokens = std::move(joined);
            // The survivor keeps its own sync time only if each Smart Folder merged into it has
            // one too; a single absent time clears it. The times themselves are not compared.
            if (!duplicate.lastSyncAt) {
                survivor.lastSyncAt.reset();
            }
            // OR IGNORE leaves behind the rows that would break a uniqueness constraint under the
            // survivor's id, and the DELETE then removes those. The UPDATE has to come first, or
            // there would be nothing left to move. With foreign keys off, no cascade does this
            // work.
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
    // Only kept folders are compared against. With "/m/a", "/m" and "/m/b" from oldest to
    // youngest, "/m" is cleared for lying around "/m/a", and "/m/b" then stays because "/m" was
    // never accepted.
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
        // Recorded before the reset below, because the text quotes the path about to be cleared.
        recordActivity(db, createdAt, "Cleared a Smart Folder\u2019s folder nested with another\u2019s",
                       mapping.displayName + ": " + mapping.outputPath.value_or(""));
        mapping.outputPath.reset();
        db.execute("UPDATE mappings SET output_path = NULL, output_path_bookmark = NULL WHERE id = ?",
                   {mapping.id});
    }

    // This must precede the copy, which reads both columns from the old table. Every remaining row
    // gets a rule here, as the new rule_json column refuses null.
    for (const Mapping& mapping : mappings) {
        db.execute("UPDATE mappings SET rule_json = ?, last_sync_at = ? WHERE id = ?",
                   {encodedRule(mapping.tokens), mapping.lastSyncAt, mapping.id});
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
    // The old table goes first and the new one then takes its name, so references to mappings in
    // other tables keep their target. Renaming the old table aside could make SQLite rewrite those
    // references to follow it. With foreign keys on, the drop would first delete the rows and set
    // off cascades.
    db.executeScript("DROP TABLE mappings");
    db.executeScript("ALTER TABLE new_mappings RENAME TO mappings");
}

} // namespace corvane::MultiAccountMappingsMigration
