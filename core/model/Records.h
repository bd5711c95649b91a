#pragma once

#include "core/model/DatabaseValue.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class DatabaseRow;

// The rows of the database as plain values. Each record reads itself from any result row that
// holds its columns (`fromRow`, throwing DatabaseError on a missing or NULL required column;
// defined in core/storage, which owns the row type), writes every column in field order
// (`columns`), and names its table and primary key.
// Times are whole seconds since 1970, except SummaryRecord::writtenAt.

// A point in time as stored: seconds since 1970, truncated toward zero.
std::int64_t wholeSeconds(std::chrono::system_clock::time_point time);

struct AccountRecord {
    std::string id;
    std::string email;
    std::string oauthTokenRef;
    std::optional<std::string> lastHistoryId;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;
    std::optional<std::int64_t> signedOutAt;

    static constexpr std::string_view databaseTableName = "accounts";
    static constexpr std::array<std::string_view, 1> primaryKey{"id"};
    static AccountRecord fromRow(const DatabaseRow& row);
    DatabaseColumns columns() const;
    bool operator==(const AccountRecord&) const = default;
};

struct LabelRecord {
    std::string accountId;
    std::string labelId;
    std::string name;
    // "system" for Gmail's own labels, "user" for the user's.
    std::string type;
    std::optional<std::string> color;

    static constexpr std::string_view databaseTableName = "labels";
    static constexpr std::array<std::string_view, 2> primaryKey{"account_id", "label_id"};
    static LabelRecord fromRow(const DatabaseRow& row);
    DatabaseColumns columns() const;
    bool operator==(const LabelRecord&) const = default;
};

// A Smart Folder. The five enumeration-valued fields hold the stored text as it is, so text
// outside the vocabulary survives a read and a later save.
struct MappingRecord {
    std::string id;
    std::string ruleJSON;
    std::string displayName;
    std::string providerItemId;
    std::optional<std::string> linkedPath;
    std::optional<Bytes> linkedPathBookmark;
    std::string layout;                // MappingLayout
    std::string materializationPolicy; // MaterializationPolicy
    bool keepDownloaded = false;
    std::string status; // MappingStatus
    std::optional<std::int64_t> lastSyncAt;
    std::optional<std::string> outputPath;
    std::optional<Bytes> outputPathBookmark;
    std::string attachmentsMode; // AttachmentsMode
    std::string attachmentTypes;
    bool excludeInlineImages = false;
    bool includeRawEml = false;
    bool hardened = false;
    std::optional<std::string> summarizePresetId;
    bool autoSummarize = false;
    std::string messageFormat; // MessageFormat
    std::int64_t createdAt = 0;

    // The distinct accounts the rule's label tokens name, in order of first appearance.
    std::vector<std::string> accountIds() const;

    static constexpr std::string_view databaseTableName = "mappings";
    static constexpr std::array<std::string_view, 1> primaryKey{"id"};
    static MappingRecord fromRow(const DatabaseRow& row);
    DatabaseColumns columns() const;
    bool operator==(const MappingRecord&) const = default;
};

struct MessageRecord {
    std::string accountId;
    std::string messageId;
    std::string threadId;
    std::optional<std::int64_t> internalDate;
    std::optional<std::int64_t> createdAt;
    std::optional<std::string> subject;
    std::optional<std::string> fromName;
    std::optional<std::string> fromEmail;
    std::optional<std::string> dateHeader;
    std::optional<std::int64_t> sizeEstimate;
    bool rawCached = false;
    bool keepDownloaded = false;
    std::optional<std::int64_t> lastOpenedAt;

    static constexpr std::string_view databaseTableName = "messages";
    static constexpr std::array<std::string_view, 2> primaryKey{"account_id", "message_id"};
    static MessageRecord fromRow(const DatabaseRow& row);
    DatabaseColumns columns() const;
    bool operator==(const MessageRecord&) const = default;
};

struct MessageLabelRecord {
    std::string accountId;
    std::string messageId;
    std::string labelId;

    static constexpr std::string_view databaseTableName = "message_labels";
    static constexpr std::array<std::string_view, 3> primaryKey{"account_id", "message_id", "label_id"};
    static MessageLabelRecord fromRow(const DatabaseRow& row);
    DatabaseColumns columns() const;
    bool operator==(const MessageLabelRecord&) const = default;
};

struct SummaryRecord {
    std::string accountId;
    std::string gmailMessageId;
    std::string summary;
    // Stored as UTC text "yyyy-MM-dd HH:mm:ss.SSS": finer fractions do not survive a save.
    std::chrono::system_clock::time_point writtenAt;
    std::optional<std::string> promptHash;
    std::optional<std::string> model;

    static constexpr std::string_view databaseTableName = "summaries";
    static constexpr std::array<std::string_view, 2> primaryKey{"account_id", "gmail_message_id"};
    static SummaryRecord fromRow(const DatabaseRow& row);
    DatabaseColumns columns() const;
    bool operator==(const SummaryRecord&) const = default;
};

struct ActivityEventRecord {
    // Assigned by SQLite on insert; absent in a record not read back from the database.
    std::optional<std::int64_t> id;
    std::int64_t createdAt = 0;
    std::string category;
    std::string message;
    std::optional<std::string> details;

    static constexpr std::string_view databaseTableName = "activity_events";
    static constexpr std::array<std::string_view, 1> primaryKey{"id"};
    static ActivityEventRecord fromRow(const DatabaseRow& row);
    DatabaseColumns columns() const;
    bool operator==(const ActivityEventRecord&) const = default;
};

struct SettingRecord {
    std::string key;
    std::string value;

    static constexpr std::string_view databaseTableName = "settings";
    static constexpr std::array<std::string_view, 1> primaryKey{"key"};
    static SettingRecord fromRow(const DatabaseRow& row);
    DatabaseColumns columns() const;
    bool operator==(const SettingRecord&) const = default;
};

struct SummarizePresetRecord {
    std::string id;
    std::string name;
    std::string prompt;
    std::string runnerCommand;
    std::int64_t batchSize = 0;
    std::int64_t overlap = 0;
    std::int64_t createdAt = 0;

    static constexpr std::string_view databaseTableName = "summarize_presets";
    static constexpr std::array<std::string_view, 1> primaryKey{"id"};
    static SummarizePresetRecord fromRow(const DatabaseRow& row);
    DatabaseColumns columns() const;
    bool operator==(const SummarizePresetRecord&) const = default;
};

// The UTC date text of SummaryRecord::writtenAt, and back; none for text of another form.
std::string summaryDateText(std::chrono::system_clock::time_point time);
std::optional<std::chrono::system_clock::time_point> summaryDateFromText(std::string_view text);

// Stored enumerations: the stored text is the case name. Conversion from text is exact and
// case-sensitive; unknown text gives none. In JSON each serialises as its text, and reading
// text that names no case throws.

enum class MappingLayout { emlFilesOnly, markdownFiles };
enum class MaterializationPolicy { onOpen };
enum class MappingStatus {
    active,
    ready,
    syncing,
    cacheEvicting,
    broken,
    brokenLabel,
    shortcutMissing,
    providerUnavailable
};
enum class AttachmentsMode { metadataOnly, extracted };
enum class MessageFormat { markdown, simpleMarkdown, html };

std::string_view toString(MappingLayout value);
std::string_view toString(MaterializationPolicy value);
std::string_view toString(MappingStatus value);
std::string_view toString(AttachmentsMode value);
std::string_view toString(MessageFormat value);

std::optional<MappingLayout> mappingLayoutFromString(std::string_view text);
std::optional<MaterializationPolicy> materializationPolicyFromString(std::string_view text);
std::optional<MappingStatus> mappingStatusFromString(std::string_view text);
std::optional<AttachmentsMode> attachmentsModeFromString(std::string_view text);
std::optional<MessageFormat> messageFormatFromString(std::string_view text);

// "md" for both Markdown forms, "html" for HTML; no leading dot.
std::string_view fileExtension(MessageFormat format);
inline constexpr std::array<MessageFormat, 3> allMessageFormats{
    MessageFormat::markdown, MessageFormat::simpleMarkdown, MessageFormat::html};

void to_json(nlohmann::json& json, MappingLayout value);
void from_json(const nlohmann::json& json, MappingLayout& value);
void to_json(nlohmann::json& json, MaterializationPolicy value);
void from_json(const nlohmann::json& json, MaterializationPolicy& value);
void to_json(nlohmann::json& json, MappingStatus value);
void from_json(const nlohmann::json& json, MappingStatus& value);
void to_json(nlohmann::json& json, AttachmentsMode value);
void from_json(const nlohmann::json& json, AttachmentsMode& value);
void to_json(nlohmann::json& json, MessageFormat value);
void from_json(const nlohmann::json& json, MessageFormat& value);

} // namespace corvane
