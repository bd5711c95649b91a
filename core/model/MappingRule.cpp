#include "core/model/MappingRule.h"

#include "core/model/CompiledRule.h"
#include "core/model/Records.h"
#include "core/model/RuleTimeText.h"
#include "core/model/RuleTree.h"
#include "core/platform/Sha256Hex.h"
#include "core/platform/TextHash.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace corvane {

MappingRuleToken MappingRuleToken::label(std::string labelId, std::string accountId,
                                         std::optional<std::string> name) {
    return MappingRuleToken{Kind::label, std::move(labelId), std::move(name), std::move(accountId)};
}

std::string_view toString(MappingRuleToken::Kind kind) {
    switch (kind) {
    case MappingRuleToken::Kind::label:
        return "label";
    case MappingRuleToken::Kind::op:
        return "op";
    case MappingRuleToken::Kind::groupOpen:
        return "groupOpen";
    case MappingRuleToken::Kind::groupClose:
        return "groupClose";
    case MappingRuleToken::Kind::timeRange:
        return "timeRange";
    }
    return "label";
}

std::optional<MappingRuleToken::Kind> mappingRuleTokenKindFromString(std::string_view text) {
    using Kind = MappingRuleToken::Kind;
    for (Kind kind : {Kind::label, Kind::op, Kind::groupOpen, Kind::groupClose, Kind::timeRange}) {
        if (toString(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

namespace {

nlohmann::ordered_json orderedToken(const MappingRuleToken& token) {
    nlohmann::ordered_json json;
    json["kind"] = toString(token.kind);
    json["value"] = token.value;
    if (token.labelName) {
        json["labelName"] = *token.labelName;
    }
    if (token.accountId) {
        json["accountId"] = *token.accountId;
    }
    return json;
}

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    return found->get<std::string>(); // throws for anything but a string
}

} // namespace

void to_json(nlohmann::json& json, const MappingRuleToken& token) {
    json = nlohmann::json{{"kind", toString(token.kind)}, {"value", token.value}};
    if (token.labelName) {
        json["labelName"] = *token.labelName;
    }
    if (token.accountId) {
        json["accountId"] = *token.accountId;
    }
}

void from_json(const nlohmann::json& json, MappingRuleToken& token) {
    const auto kind = mappingRuleTokenKindFromString(json.at("kind").get<std::string>());
    if (!kind) {
        throw nlohmann::json::type_error::create(302, "unknown rule token kind", &json);
    }
    token.kind = *kind;
    token.value = json.at("value").get<std::string>();
    token.labelName = optionalString(json, "labelName");
    token.accountId = optionalString(json, "accountId");
}

namespace MappingRule {

namespace {

constexpr std::size_t decodeCacheLimit = 512;

class DecodeCache {
public:
    static DecodeCache& shared() {
        static DecodeCache cache;
        return cache;
    }

    std::shared_ptr<const Tokens> decoded(std::string_view json) {
        {
            std::lock_guard lock(mutex_);
            if (auto found = entries_.find(json); found != entries_.end()) {
                return found->second;
            }
        }
        auto tokens = std::make_shared<const Tokens>(decode(json));
        std::lock_guard lock(mutex_);
        if (entries_.size() >= decodeCacheLimit) {
            entries_.clear();
        }
        entries_.insert_or_assign(std::string(json), tokens);
        return tokens;
    }

private:
    static Tokens decode(std::string_view json) {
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
                tokens.push_back(element.get<MappingRuleToken>());
            }
            return tokens;
        } catch (const nlohmann::json::exception&) {
            return {};
        }
    }

    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Tokens>, TextHash, std::equal_to<>> entries_;
};

bool isLabelOf(const MappingRuleToken& token, std::string_view accountId) {
    return token.kind == MappingRuleToken::Kind::label && token.accountId && *token.accountId == accountId;
}

std::optional<RuleTree> removingAccount(const RuleTree& tree, std::string_view accountId) {
    switch (tree.kind) {
    case RuleTree::Kind::leaf:
        if (isLabelOf(tree.token, accountId)) {
            return std::nullopt;
        }
        return tree;
    case RuleTree::Kind::andGroup: {
        std::vector<RuleTree> kept;
        for (const auto& child : tree.children) {
            auto remaining = removingAccount(child, accountId);
            if (!remaining) {
                return std::nullopt;
            }
            kept.push_back(std::move(*remaining));
        }
        return RuleTree::group(RuleTree::Kind::andGroup, std::move(kept));
    }
    case RuleTree::Kind::orGroup: {
        std::vector<RuleTree> kept;
        for (const auto& child : tree.children) {
            if (auto remaining = removingAccount(child, accountId)) {
                kept.push_back(std::move(*remaining));
            }
        }
        if (kept.empty()) {
            return std::nullopt;
        }
        if (kept.size() == 1) {
            return std::move(kept.front());
        }
        return RuleTree::group(RuleTree::Kind::orGroup, std::move(kept));
    }
    }
    return std::nullopt;
}

// Every "( " becomes "(", then every " )" becomes ")".
std::string tidiedBrackets(const std::string& text) {
    std::string opened;
    opened.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == ' ' && i > 0 && text[i - 1] == '(')) {
            opened.push_back(text[i]);
        }
    }
    std::string closed;
    closed.reserve(opened.size());
    for (std::size_t i = 0; i < opened.size(); ++i) {
        if (!(opened[i] == ' ' && i + 1 < opened.size() && opened[i + 1] == ')')) {
            closed.push_back(opened[i]);
        }
    }
    return closed;
}

} // namespace

Tokens tokens(std::string_view json) {
    return *DecodeCache::shared().decoded(json);
}

std::string encoded(const Tokens& tokens) {
    try {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& token : tokens) {
            array.push_back(orderedToken(token));
        }
        return array.dump();
    } catch (const nlohmann::json::exception&) {
        return "[]";
    }
}

bool matches(const Tokens& tokens, std::string_view accountId,
             const std::unordered_set<std::string>& labelIDs, std::optional<std::int64_t> date,
             std::chrono::system_clock::time_point now, const TimeZoneName& timeZone) {
    return CompiledRule(tokens, timeZone).matches(accountId, labelIDs, date, now);
}

bool matches(std::string_view ruleJSON, std::string_view accountId,
             const std::unordered_set<std::string>& labelIDs, std::optional<std::int64_t> date,
             std::chrono::system_clock::time_point now, const TimeZoneName& timeZone) {
    const auto decoded = DecodeCache::shared().decoded(ruleJSON);
    return matches(*decoded, accountId, labelIDs, date, now, timeZone);
}

std::optional<Tokens> removingAccount(std::string_view accountId, const Tokens& tokens) {
    if (const auto tree = RuleTree::parse(tokens)) {
        const auto remaining = removingAccount(*tree, accountId);
        if (!remaining) {
            return std::nullopt;
        }
        return remaining->written();
    }
    for (const auto& token : tokens) {
        if (token.kind == MappingRuleToken::Kind::label && !isLabelOf(token, accountId)) {
            return tokens;
        }
    }
    return std::nullopt;
}

std::vector<std::string> accountIds(const Tokens& tokens) {
    std::vector<std::string> ids;
    std::unordered_set<std::string_view> seen;
    for (const auto& token : tokens) {
        if (token.kind == MappingRuleToken::Kind::label && token.accountId &&
            seen.insert(*token.accountId).second) {
            ids.push_back(*token.accountId);
        }
    }
    return ids;
}

std::vector<std::string> labelIds(const Tokens& tokens, std::string_view accountId) {
    std::vector<std::string> ids;
    std::unordered_set<std::string_view> seen;
    for (const auto& token : tokens) {
        if (isLabelOf(token, accountId) && seen.insert(token.value).second) {
            ids.push_back(token.value);
        }
    }
    return ids;
}

Tokens tokens(const MappingRecord& record) {
    return tokens(record.ruleJSON);
}

bool matches(const MappingRecord& record, std::string_view accountId,
             const std::unordered_set<std::string>& labelIDs, std::optional<std::int64_t> date,
             std::chrono::system_clock::time_point now, const TimeZoneName& timeZone) {
    return matches(std::string_view(record.ruleJSON), accountId, labelIDs, date, now, timeZone);
}

std::vector<std::string> accountIds(const MappingRecord& record) {
    return accountIds(*DecodeCache::shared().decoded(record.ruleJSON));
}

std::vector<std::string> labelIds(const MappingRecord& record, std::string_view accountId) {
    return labelIds(*DecodeCache::shared().decoded(record.ruleJSON), accountId);
}

std::string displayText(const Tokens& tokens, const std::vector<LabelRecord>& labels) {
    struct KeyHash {
        std::size_t operator()(const LabelKey& key) const {
            return std::hash<std::string>{}(key.accountId) * 31 + std::hash<std::string>{}(key.labelId);
        }
    };
    std::unordered_map<LabelKey, std::string_view, KeyHash> names;
    for (const auto& label : labels) {
        names.try_emplace(LabelKey{label.accountId, label.labelId}, label.name);
    }
    std::string text;
    for (const auto& token : tokens) {
        if (!text.empty()) {
            text += ' ';
        }
        switch (token.kind) {
        case MappingRuleToken::Kind::op:
            text += ruletext::uppercased(token.value);
            break;
        case MappingRuleToken::Kind::groupOpen:
            text += '(';
            break;
        case MappingRuleToken::Kind::groupClose:
            text += ')';
            break;
        case MappingRuleToken::Kind::timeRange:
            text += token.value;
            break;
        case MappingRuleToken::Kind::label:
            if (auto found = names.find(LabelKey{token.accountId.value_or(""), token.value});
                found != names.end()) {
                text += found->second;
            } else {
                text += token.labelName.value_or(token.value);
            }
            break;
        }
    }
    return tidiedBrackets(text);
}

std::string displayText(const MappingRecord& record, const std::vector<LabelRecord>& labels) {
    return displayText(*DecodeCache::shared().decoded(record.ruleJSON), labels);
}

} // namespace MappingRule

namespace MappingIdentity {

std::string stableId(std::string_view accountId, std::string_view labelId) {
    std::string input;
    input.reserve(accountId.size() + 1 + labelId.size());
    input.append(accountId);
    input.push_back('\0');
    input.append(labelId);
    // The first 16 bytes of the digest.
    return sha256Hex(input).substr(0, 32);
}

std::string legacyProviderItemId(std::string_view mappingId) {
    return "mapping:" + std::string(mappingId);
}

} // namespace MappingIdentity

} // namespace corvane
