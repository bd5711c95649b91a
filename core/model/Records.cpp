/*
 * Turns records into column lists for the database, and converts summary times and stored
 * enumerations to and from text. Each enumeration has one name table, which toString, the
 * FromString functions and the JSON functions all go through, so what is written can be read back.
 * Summary times are written in one fixed UTC layout, and the parser accepts that layout with or
 * without its fraction.
 */
#include "core/model/Records.h"

#include "core/model/MappingRule.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <utility>

namespace corvane {

using std::chrono::system_clock;

// Differs from summaryDateText before 1970, which rounds down: 1.5 seconds before 1970 gives −1
// here.
std::int64_t wholeSeconds(system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// MARK: Columns

DatabaseColumns AccountRecord::columns() const {
    // Here and in the other records, a field is tied to its column only by this list. A field left
    // out would be missing from the columns while the defaulted operator== still compares it.
    return {{"id", id},
            {"email", email},
            {"oauth_token_ref", oauthTokenRef},
            {"last_history_id", lastHistoryId},
            {"created_at", createdAt},
            {"updated_at", updatedAt},
            {"signed_out_at", signedOutAt}};
}

DatabaseColumns LabelRecord::columns() const {
    return {
        {"account_id", accountId}, {"label_id", labelId}, {"name", name}, {"type", type}, {"color", color}};
}

// Parses ruleJSON again on each call, so the result follows a changed rule at once but is worth
// keeping in a loop.
std::vector<std::string> MappingRecord::accountIds() const {
    return MappingRule::accountIds(MappingRule::tokens(ruleJSON));
}

DatabaseColumns MappingRecord::columns() const {
    return {{"id", id},
            {"rule_json", ruleJSON},
            {"display_name", displayName},
            {"provider_item_id", providerItemId},
            {"linked_path", linkedPath},
            {"linked_path_bookmark", linkedPathBookmark},
            {"layout", layout},
            {"materialization_policy", materializationPolicy},
            {"keep_downloaded", keepDownloaded},
            {"status", status},
            {"last_sync_at", lastSyncAt},
            {"output_path", outputPath},
            {"output_path_bookmark", outputPathBookmark},
            {"attachments_mode", attachmentsMode},
            {"attachment_types", attachmentTypes},
            {"exclude_inline_images", excludeInlineImages},
            {"include_raw_eml", includeRawEml},
            {"hardened", hardened},
            {"summarize_preset_id", summarizePresetId},
            {"auto_summarize", autoSummarize},
            {"message_format", messageFormat},
            {"created_at", createdAt}};
}

DatabaseColumns MessageRecord::columns() const {
    return {{"account_id", accountId},       {"message_id", messageId}, {"thread_id", threadId},
            {"internal_date", internalDate}, {"created_at", createdAt}, {"subject", subject},
            {"from_name", fromName},         {"from_email", fromEmail}, {"date_header", dateHeader},
            {"size_estimate", sizeEstimate}, {"raw_cached", rawCached}, {"keep_downloaded", keepDownloaded},
            {"last_opened_at", lastOpenedAt}};
}

DatabaseColumns MessageLabelRecord::columns() const {
    return {{"account_id", accountId}, {"message_id", messageId}, {"label_id", labelId}};
}

// A record whose writtenAt is finer than a millisecond does not compare equal to itself after its
// time has gone through this text.
DatabaseColumns SummaryRecord::columns() const {
    return {{"account_id", accountId},   {"gmail_message_id", gmailMessageId},
            {"summary", summary},        {"written_at", summaryDateText(writtenAt)},
            {"prompt_hash", promptHash}, {"model", model}};
}

DatabaseColumns ActivityEventRecord::columns() const {
    return {{"id", id},
            {"created_at", createdAt},
            {"category", category},
            {"message", message},
            {"details", details}};
}

DatabaseColumns SettingRecord::columns() const {
    return {{"key", key}, {"value", value}};
}

DatabaseColumns SummarizePresetRecord::columns() const {
    return {{"id", id},
            {"name", name},
            {"prompt", prompt},
            {"runner_command", runnerCommand},
            {"batch_size", batchSize},
            {"overlap", overlap},
            {"created_at", createdAt}};
}

// MARK: Summary dates

std::string summaryDateText(system_clock::time_point time) {
    // Rounds down rather than toward zero, so half a millisecond before 1970 counts as −1 ms and
    // not as 0.
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::int64_t seconds = milliseconds / 1000;
    std::int64_t fraction = milliseconds % 1000;
    // Division truncates toward zero, so times before 1970 leave a negative remainder; borrowing
    // one second makes it positive. For −1 ms, 0 s and −1 become −1 s and 999, written "1969-12-31
    // 23:59:59.999".
    if (fraction < 0) {
        fraction += 1000;
        seconds -= 1;
    }
    const std::time_t clockSeconds = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // Gives UTC whatever the machine's time zone, and fills the caller's struct instead of the
    // static one gmtime shares between threads.
    gmtime_r(&clockSeconds, &parts);
    char buffer[40];
    // Fixed widths make text order equal time order for four-digit years. That text is 23
    // characters, and snprintf cuts anything longer to the buffer.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(fraction));
    return buffer;
}

// Reads fields at fixed positions and accepts exactly 19 characters, or 23 with the fraction. The
// time is taken as UTC.
std::optional<system_clock::time_point> summaryDateFromText(std::string_view text) {
    // "yyyy-MM-dd HH:mm:ss.SSS", the fraction optional.
    auto digits = [&](std::size_t at, std::size_t count) -> std::optional<int> {
        // Text that is too short fails here instead of being read past its end. Only the digits 0
        // to 9 pass, so signs and spaces are refused, and with at most four digits the int cannot
        // overflow.
        if (at + count > text.size()) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    auto is = [&](std::size_t at, char c) { return at < text.size() && text[at] == c; };
    const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || !is(4, '-') || !is(7, '-') ||
        !is(10, ' ') || !is(13, ':') || !is(16, ':')) {
        return std::nullopt;
    }
    int milliseconds = 0;
    // The fraction needs its dot and all three digits: ".5" is refused, and so is anything after
    // the milliseconds, such as a "Z".
    if (text.size() != 19) {
        const auto fraction = digits(20, 3);
        if (!is(19, '.') || !fraction || text.size() != 23) {
            return std::nullopt;
        }
        milliseconds = *fraction;
    }
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                              std::chrono::day{static_cast<unsigned>(*day)}};
    // ok() refuses dates that do not exist, such as 30 February. Second 60 is let through and
    // carries over in the sum below: 23:59:60 becomes 00:00:00 of the next day.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    return sys_days{date} + hours{*hour} + minutes{*minute} + seconds{*second} +
           std::chrono::milliseconds{milliseconds};
}

// MARK: Stored enumerations

namespace {

// Pairs each enumerator with its stored text. N must match the number of rows: too small does not
// compile, and too large leaves rows with empty text, which would make caseOf accept an empty
// string as the first enumerator.
template <class Enum, std::size_t N> using NameTable = std::array<std::pair<Enum, std::string_view>, N>;

// These texts are data in saved rows and JSON. Changing one makes values saved under the old text
// unknown to caseOf.
constexpr NameTable<MappingLayout, 2> layoutNames{{
    {MappingLayout::emlFilesOnly, "emlFilesOnly"},
    {MappingLayout::markdownFiles, "markdownFiles"},
}};
constexpr NameTable<MaterializationPolicy, 1> policyNames{{{MaterializationPolicy::onOpen, "onOpen"}}};
constexpr NameTable<MappingStatus, 8> statusNames{{
    {MappingStatus::active, "active"},
    {MappingStatus::ready, "ready"},
    {MappingStatus::syncing, "syncing"},
    {MappingStatus::cacheEvicting, "cacheEvicting"},
    {MappingStatus::broken, "broken"},
    {MappingStatus::brokenLabel, "brokenLabel"},
    {MappingStatus::shortcutMissing, "shortcutMissing"},
    {MappingStatus::providerUnavailable, "providerUnavailable"},
}};
constexpr NameTable<AttachmentsMode, 2> attachmentsNames{{
    {AttachmentsMode::metadataOnly, "metadataOnly"},
    {AttachmentsMode::extracted, "extracted"},
}};
constexpr NameTable<MessageFormat, 3> formatNames{{
    {MessageFormat::markdown, "markdown"},
    {MessageFormat::simpleMarkdown, "simpleMarkdown"},
    {MessageFormat::html, "html"},
}};

// A value without a row gives an empty view, so a new enumerator needs its row here or it is
// written as empty text. The views point to string literals and stay valid for the whole run.
template <class Enum, std::size_t N> std::string_view nameOf(const NameTable<Enum, N>& table, Enum value) {
    for (const auto& [candidate, name] : table) {
        if (candidate == value) {
            return name;
        }
    }
    return {};
}

template <class Enum, std::size_t N>
std::optional<Enum> caseOf(const NameTable<Enum, N>& table, std::string_view text) {
    for (const auto& [candidate, name] : table) {
        if (name == text) {
            return candidate;
        }
    }
    return std::nullopt;
}

// `value` is assigned only after the text is found, so it keeps its old content when this throws.
// JSON that is not a string already throws from get.
template <class Enum, std::size_t N>
void readJSON(const NameTable<Enum, N>& table, const nlohmann::json& json, Enum& value,
              const char* typeName) {
    const auto text = json.get<std::string>();
    const auto found = caseOf(table, text);
    if (!found) {
        // Uses the library's own type_error with its number for a wrong type, so one handler
        // catches both non-string JSON and unknown text.
        throw nlohmann::json::type_error::create(302, "“" + text + "” is not a " + typeName, &json);
    }
    value = *found;
}

} // namespace

std::string_view toString(MappingLayout value) {
    return nameOf(layoutNames, value);
}
std::string_view toString(MaterializationPolicy value) {
    return nameOf(policyNames, value);
}
std::string_view toString(MappingStatus value) {
    return nameOf(statusNames, value);
}
std::string_view toString(AttachmentsMode value) {
    return nameOf(attachmentsNames, value);
}
std::string_view toString(MessageFormat value) {
    return nameOf(formatNames, value);
}

std::optional<MappingLayout> mappingLayoutFromString(std::string_view text) {
    return caseOf(layoutNames, text);
}
std::optional<MaterializationPolicy> materializationPolicyFromString(std::string_view text) {
    return caseOf(policyNames, text);
}
// None means only that the text is outside the vocabulary; MappingRecord::status can still hold
// such text.
std::optional<MappingStatus> mappingStatusFromString(std::string_view text) {
    return caseOf(statusNames, text);
}
std::optional<AttachmentsMode> attachmentsModeFromString(std::string_view text) {
    return caseOf(attachmentsNames, text);
}
std::optional<MessageFormat> messageFormatFromString(std::string_view text) {
    return caseOf(formatNames, text);
}

// Tests for HTML alone, so a format added later gets "md" unless it is handled here.
std::string_view fileExtension(MessageFormat format) {
    return format == MessageFormat::html ? "html" : "md";
}

// nlohmann finds these functions by argument-dependent lookup, so they must stay in the
// enumerations' namespace. Without them the library would write an enumeration as its number.
void to_json(nlohmann::json& json, MappingLayout value) {
    json = std::string(toString(value));
}
void from_json(const nlohmann::json& json, MappingLayout& value) {
    readJSON(layoutNames, json, value, "MappingLayout");
}
void to_json(nlohmann::json& json, MaterializationPolicy value) {
    json = std::string(toString(value));
}
void from_json(const nlohmann::json& json, MaterializationPolicy& value) {
    readJSON(policyNames, json, value, "MaterializationPolicy");
}
void to_json(nlohmann::json& json, MappingStatus value) {
    json = std::string(toString(value));
}
void from_json(const nlohmann::json& json, MappingStatus& value) {
    readJSON(statusNames, json, value, "MappingStatus");
}
void to_json(nlohmann::json& json, AttachmentsMode value) {
    json = std::string(toString(value));
}
void from_json(const nlohmann::json& json, AttachmentsMode& value) {
    readJSON(attachmentsNames, json, value, "AttachmentsMode");
}
void to_json(nlohmann::json& json, MessageFormat value) {
    json = std::string(toString(value));
}
// The match is exact: "html" reads as MessageFormat::html, while "HTML" throws and leaves `value`
// as it was.
void from_json(const nlohmann::json& json, MessageFormat& value) {
    readJSON(formatNames, json, value, "MessageFormat");
}

} // namespace corvane
