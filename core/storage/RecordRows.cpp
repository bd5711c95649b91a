/*
 * Turns database rows into the plain record types, one fromRow for each type, reading columns by
 * name. Columns that may be null go through the optional reads and arrive as absent values. Values
 * are taken over as stored, except for a summary's date, which is parsed from text and can fail
 * the read.
 */
#include "core/model/Records.h"
#include "core/storage/DatabaseConnection.h"
#include "core/storage/DatabaseError.h"

// The records read themselves from rows here, beside the row type, so that the records stay
// plain values free of the database.
namespace corvane {

// Designated initializers must follow the order in which the struct declares its fields, and they
// are evaluated in that order. A new field therefore has to be read at its declared place, here
// and in the functions below.
AccountRecord AccountRecord::fromRow(const DatabaseRow& row) {
    return AccountRecord{
        .id = row.text("id"),
        .email = row.text("email"),
        .oauthTokenRef = row.text("oauth_token_ref"),
        .lastHistoryId = row.optionalText("last_history_id"),
        .createdAt = row.integer("created_at"),
        .updatedAt = row.integer("updated_at"),
        .signedOutAt = row.optionalInteger("signed_out_at"),
    };
}

LabelRecord LabelRecord::fromRow(const DatabaseRow& row) {
    return LabelRecord{
        .accountId = row.text("account_id"),
        .labelId = row.text("label_id"),
        .name = row.text("name"),
        .type = row.text("type"),
        .color = row.optionalText("color"),
    };
}

// The optional reads match the columns that the rebuilt mappings table declares without NOT NULL,
// apart from its id. There is no account or label to read, since the migration moved both into the
// tokens of rule_json. The bookmarks are blobs and are read as bytes.
MappingRecord MappingRecord::fromRow(const DatabaseRow& row) {
    return MappingRecord{
        .id = row.text("id"),
        .ruleJSON = row.text("rule_json"),
        .displayName = row.text("display_name"),
        .providerItemId = row.text("provider_item_id"),
        .linkedPath = row.optionalText("linked_path"),
        .linkedPathBookmark = row.optionalBytes("linked_path_bookmark"),
        .layout = row.text("layout"),
        .materializationPolicy = row.text("materialization_policy"),
        .keepDownloaded = row.boolean("keep_downloaded"),
        .status = row.text("status"),
        .lastSyncAt = row.optionalInteger("last_sync_at"),
        .outputPath = row.optionalText("output_path"),
        .outputPathBookmark = row.optionalBytes("output_path_bookmark"),
        .attachmentsMode = row.text("attachments_mode"),
        .attachmentTypes = row.text("attachment_types"),
        .excludeInlineImages = row.boolean("exclude_inline_images"),
        .includeRawEml = row.boolean("include_raw_eml"),
        .hardened = row.boolean("hardened"),
        .summarizePresetId = row.optionalText("summarize_preset_id"),
        .autoSummarize = row.boolean("auto_summarize"),
        .messageFormat = row.text("message_format"),
        .createdAt = row.integer("created_at"),
    };
}

// An absent internal_date has to stay absent instead of becoming zero, because the repository's
// orderings place messages without a date by a rule of their own.
MessageRecord MessageRecord::fromRow(const DatabaseRow& row) {
    return MessageRecord{
        .accountId = row.text("account_id"),
        .messageId = row.text("message_id"),
        .threadId = row.text("thread_id"),
        .internalDate = row.optionalInteger("internal_date"),
        .createdAt = row.optionalInteger("created_at"),
        .subject = row.optionalText("subject"),
        .fromName = row.optionalText("from_name"),
        .fromEmail = row.optionalText("from_email"),
        .dateHeader = row.optionalText("date_header"),
        .sizeEstimate = row.optionalInteger("size_estimate"),
        .rawCached = row.boolean("raw_cached"),
        .keepDownloaded = row.boolean("keep_downloaded"),
        .lastOpenedAt = row.optionalInteger("last_opened_at"),
    };
}

// Both the account id and the message id are needed to find the message a label row belongs to;
// the repository's thread label statement joins on the two together.
MessageLabelRecord MessageLabelRecord::fromRow(const DatabaseRow& row) {
    return MessageLabelRecord{
        .accountId = row.text("account_id"),
        .messageId = row.text("message_id"),
        .labelId = row.text("label_id"),
    };
}

SummaryRecord SummaryRecord::fromRow(const DatabaseRow& row) {
    // The date needs a check before it can be stored, so the record starts with placeholders for
    // it and for the fields after it. They are filled in below, still in field order.
    SummaryRecord record{
        .accountId = row.text("account_id"),
        .gmailMessageId = row.text("gmail_message_id"),
        .summary = row.text("summary"),
        .writtenAt = {},
        .promptHash = std::nullopt,
        .model = std::nullopt,
    };
    const std::string written = row.text("written_at");
    const auto time = summaryDateFromText(written);
    // Text that does not parse throws, with the stored value quoted in the message, so no summary
    // is returned carrying the placeholder date.
    if (!time) {
        throw DatabaseError::decoding("A stored summary could not be read: “" + written + "” is not a date.");
    }
    record.writtenAt = *time;
    record.promptHash = row.optionalText("prompt_hash");
    record.model = row.optionalText("model");
    return record;
}

// The id is optional in the record, and the migration's own inserts into activity_events name no
// id either. Details may be absent too.
ActivityEventRecord ActivityEventRecord::fromRow(const DatabaseRow& row) {
    return ActivityEventRecord{
        .id = row.optionalInteger("id"),
        .createdAt = row.integer("created_at"),
        .category = row.text("category"),
        .message = row.text("message"),
        .details = row.optionalText("details"),
    };
}

SettingRecord SettingRecord::fromRow(const DatabaseRow& row) {
    return SettingRecord{.key = row.text("key"), .value = row.text("value")};
}

// Batch size and overlap come through as the stored integers; no range is applied at this point.
SummarizePresetRecord SummarizePresetRecord::fromRow(const DatabaseRow& row) {
    return SummarizePresetRecord{
        .id = row.text("id"),
        .name = row.text("name"),
        .prompt = row.text("prompt"),
        .runnerCommand = row.text("runner_command"),
        .batchSize = row.integer("batch_size"),
        .overlap = row.integer("overlap"),
        .createdAt = row.integer("created_at"),
    };
}

} // namespace corvane
