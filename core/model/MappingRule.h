#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace corvane {

struct MappingRecord;
struct LabelRecord;

// One token of a stored Smart Folder rule; `rule_json` holds a JSON array of these, the rule
// written out as an infix expression in reading order.
struct MappingRuleToken {
    enum class Kind { label, op, groupOpen, groupClose, timeRange };

    Kind kind = Kind::label;
    // The label id, "AND"/"OR", the time-range text, or empty for brackets.
    std::string value;
    // The label's name when the rule was saved.
    std::optional<std::string> labelName;
    // The account that owns a label; a label without one never matches.
    std::optional<std::string> accountId;

    static MappingRuleToken label(std::string labelId, std::string accountId,
                                  std::optional<std::string> name = std::nullopt);

    bool operator==(const MappingRuleToken&) const = default;
};

std::string_view toString(MappingRuleToken::Kind kind);
// Exact, case-sensitive stored names; anything else is not a kind.
std::optional<MappingRuleToken::Kind> mappingRuleTokenKindFromString(std::string_view text);

// Absent fields are left out; `MappingRule::encoded` writes the keys in the stored order.
void to_json(nlohmann::json& json, const MappingRuleToken& token);
// Throws nlohmann::json::exception for anything that is not a well-formed token.
void from_json(const nlohmann::json& json, MappingRuleToken& token);

// An IANA time zone name such as "Europe/Berlin"; empty stands for the system's current zone.
using TimeZoneName = std::string;

// Operations on a stored rule. All are pure (apart from the decode cache) and thread-safe.
namespace MappingRule {

using Tokens = std::vector<MappingRuleToken>;

struct LabelKey {
    std::string accountId;
    std::string labelId;
    bool operator==(const LabelKey&) const = default;
};

// Decodes stored rule text; anything unreadable is the empty rule. Decoded texts are kept in a
// process-wide cache (at most 512 texts).
Tokens tokens(std::string_view json);
Tokens tokens(const MappingRecord& record);

// The compact stored text of a token list; "[]" if it cannot be encoded.
std::string encoded(const Tokens& tokens);

// Whether a message of `accountId` carrying `labelIDs` and received at `date` (seconds since
// 1970) satisfies the rule. Days of "after"/"before" are taken in `timeZone`.
bool matches(const Tokens& tokens, std::string_view accountId,
             const std::unordered_set<std::string>& labelIDs, std::optional<std::int64_t> date,
             std::chrono::system_clock::time_point now, const TimeZoneName& timeZone = {});
bool matches(std::string_view ruleJSON, std::string_view accountId,
             const std::unordered_set<std::string>& labelIDs, std::optional<std::int64_t> date,
             std::chrono::system_clock::time_point now, const TimeZoneName& timeZone = {});
bool matches(const MappingRecord& record, std::string_view accountId,
             const std::unordered_set<std::string>& labelIDs, std::optional<std::int64_t> date,
             std::chrono::system_clock::time_point now, const TimeZoneName& timeZone = {});

// The rule without `accountId`'s label conditions; none when nothing of it is left.
std::optional<Tokens> removingAccount(std::string_view accountId, const Tokens& tokens);

// Distinct account ids of the label tokens, in order of first appearance.
std::vector<std::string> accountIds(const Tokens& tokens);
std::vector<std::string> accountIds(const MappingRecord& record);

// Distinct label ids of `accountId`'s label tokens, in order of first appearance.
std::vector<std::string> labelIds(const Tokens& tokens, std::string_view accountId);
std::vector<std::string> labelIds(const MappingRecord& record, std::string_view accountId);

// One line such as "(Inbox OR Receipts) AND last 1 day"; works for unparsable rules too.
std::string displayText(const Tokens& tokens, const std::vector<LabelRecord>& labels);
std::string displayText(const MappingRecord& record, const std::vector<LabelRecord>& labels);

// The Gmail search query that selects in `accountId` what the rule selects there; none when
// the rule gives no query for that account.
std::optional<std::string> gmailQuery(const Tokens& tokens, std::string_view accountId,
                                      const std::vector<LabelRecord>& labels,
                                      std::chrono::system_clock::time_point now,
                                      const TimeZoneName& timeZone = {});

// The fixed search terms of Gmail's system labels, in table order.
const std::vector<std::pair<std::string, std::string>>& systemLabelTerms();
std::optional<std::string> systemLabelTerm(std::string_view labelId);

// The system term of the id if it has one, else "label:" and the slug of the name.
std::string gmailSearchTerm(std::string_view labelId, std::string_view name);

// A label name as Gmail's label search spells it: lower-cased, every character other than a
// letter, a number, "-" or "_" replaced by "-" one for one.
std::string labelSlug(std::string_view name);

} // namespace MappingRule

// Identifiers of a Smart Folder created from a label.
namespace MappingIdentity {

// The first 16 bytes of SHA-256(accountId NUL labelId) as 32 lower-case hex digits.
std::string stableId(std::string_view accountId, std::string_view labelId);

// "mapping:" followed by the id.
std::string legacyProviderItemId(std::string_view mappingId);

} // namespace MappingIdentity

} // namespace corvane
