/*
 * Converts rule tokens between the form the editors hold and the form a stored rule keeps. Saving
 * goes token by token through saved(), and encodedRule hands the collected result to
 * MappingRule::encoded; restored() walks the other way from a record's tokens. Ids and colours do
 * not survive the trip: a restored token gets a fresh random id, and its colour comes from the
 * label records passed in.
 */
#include "core/rules/RuleToken.h"

#include "core/model/Records.h"
#include "core/platform/Overloaded.h"

namespace corvane {

RuleToken::RuleToken(Kind kind, std::string display, Uuid id)
    : id(id), kind(std::move(kind)), display(std::move(display)) {}

RuleToken::RuleToken(const LabelRecord& label)
    : RuleToken(Label{label.accountId, label.labelId, label.name, label.color}, label.name) {}

std::optional<std::string> RuleToken::labelId() const {
    if (const auto* label = std::get_if<Label>(&kind)) {
        return label->id;
    }
    return std::nullopt;
}

MappingRuleToken RuleToken::saved() const {
    using StoredKind = MappingRuleToken::Kind;
    // std::visit needs a handler for each alternative, so a kind added to the variant without a
    // lambda here stops the build.
    return std::visit(
        Overloaded{
            [](const Label& label) {
                // The name is kept beside the id so that restored() can still show the label when
                // no label record matches.
                return MappingRuleToken{StoredKind::label, label.id, label.name, label.accountId};
            },
            [](const Op& op) {
                return MappingRuleToken{StoredKind::op, op.text, std::nullopt, std::nullopt};
            },
            [](const TimeRange& range) {
                return MappingRuleToken{StoredKind::timeRange, range.text, std::nullopt, std::nullopt};
            },
            [](const GroupOpen&) {
                return MappingRuleToken{StoredKind::groupOpen, "", std::nullopt, std::nullopt};
            },
            [](const GroupClose&) {
                return MappingRuleToken{StoredKind::groupClose, "", std::nullopt, std::nullopt};
            },
        },
        kind);
}

std::string RuleToken::encodedRule(const std::vector<RuleToken>& tokens) {
    MappingRule::Tokens stored;
    stored.reserve(tokens.size());
    for (const auto& token : tokens) {
        stored.push_back(token.saved());
    }
    return MappingRule::encoded(stored);
}

std::vector<RuleToken> RuleToken::restored(const MappingRecord& record,
                                           const std::vector<LabelRecord>& labels) {
    std::vector<RuleToken> tokens;
    for (const auto& stored : MappingRule::tokens(record)) {
        switch (stored.kind) {
        case MappingRuleToken::Kind::label: {
            Label label{stored.accountId.value_or(""), stored.value, stored.labelName.value_or(stored.value),
                        std::nullopt};
            for (const auto& record : labels) {
                // Both parts must match, because Gmail system label ids such as INBOX repeat
                // across accounts.
                if (record.accountId == label.accountId && record.labelId == label.id) {
                    label.name = record.name;
                    label.colorHex = record.color;
                    break;
                }
            }
            // Copied first, since the next line moves label away together with its name.
            std::string display = label.name;
            tokens.emplace_back(std::move(label), std::move(display));
            break;
        }
        case MappingRuleToken::Kind::op:
            tokens.emplace_back(Op{stored.value}, stored.value);
            break;
        case MappingRuleToken::Kind::timeRange:
            tokens.emplace_back(TimeRange{stored.value}, stored.value);
            break;
        case MappingRuleToken::Kind::groupOpen:
            // The bracket text is supplied here; the stored value is not read for brackets.
            tokens.emplace_back(GroupOpen{}, "(");
            break;
        case MappingRuleToken::Kind::groupClose:
            tokens.emplace_back(GroupClose{}, ")");
            break;
        }
    }
    return tokens;
}

} // namespace corvane
