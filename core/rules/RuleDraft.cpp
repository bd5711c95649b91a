/*
 * Turns the editor's flat list of tokens into a tree of conditions and groups, and back again.
 * Parsing is a recursive descent in which AND binds tighter than OR; groups with the operator of
 * the group around them are merged, and a lone condition is put under an `or` root. Writing walks
 * the tree, skips placeholders and groups without content, and puts brackets around nested groups
 * with two or more parts. Both directions share one reading and one spelling of time ranges, so
 * unrecognised range text passes through unchanged.
 */
#include "core/rules/RuleDraft.h"

#include "core/model/Records.h"
#include "core/model/RuleTimeText.h"
#include "core/model/RuleTree.h"
#include "core/platform/Overloaded.h"

#include <charconv>

namespace corvane {

// Lower case, unlike the "AND" and "OR" that flatten writes into operator tokens.
std::string_view toString(RuleOperator op) {
    return op == RuleOperator::And ? "and" : "or";
}

// The match is exact: "AND" or "or " gives none.
std::optional<RuleOperator> ruleOperatorFromString(std::string_view text) {
    if (text == "and") {
        return RuleOperator::And;
    }
    if (text == "or") {
        return RuleOperator::Or;
    }
    return std::nullopt;
}

RuleOperator toggled(RuleOperator op) {
    return op == RuleOperator::And ? RuleOperator::Or : RuleOperator::And;
}

namespace {

// A decimal integer: an optional sign, then digits only, within 64 bits.
std::optional<std::int64_t> readWholeNumber(std::string_view text) {
    // std::from_chars accepts a minus sign but no plus sign, so "+7" must lose its plus before it
    // can be read as 7.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty() || (text.front() == '-' && text.size() == 1)) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses text with something after the digits, such as "7x"; a number too large
    // for 64 bits comes back as an error.
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// Matching works on a lower-cased copy, so "LAST 7 Days" becomes LastDays{7}, while text that
// stays `Other` keeps its own case and spacing.
RuleTimeRange RuleTimeRange::read(std::string_view value, const TimeZoneName& zone) {
    const std::string lower = ruletext::lowercased(value);
    const auto words = ruletext::words(lower);
    // The day must also be one that date() can read in the zone; otherwise the text falls through
    // to `Other` instead of failing.
    if (words.size() == 2 && (words[0] == "after" || words[0] == "before") && date(words[1], zone)) {
        const std::string day(words[1]);
        return words[0] == "after" ? RuleTimeRange{After{day}} : RuleTimeRange{Before{day}};
    }
    if (words.size() == 3 && words[0] == "last" && (words[2] == "day" || words[2] == "days")) {
        // Zero days is accepted. "last -3 days" is not, and stays `Other`.
        if (const auto days = readWholeNumber(words[1]); days && *days >= 0) {
            return RuleTimeRange{LastDays{*days}};
        }
    }
    return RuleTimeRange{Other{std::string(value)}};
}

// Spells ranges in the form that read() recognises. Only exactly 1 takes the singular, so "last 1
// days" is read as one day and written back as "last 1 day", while zero gives "last 0 days".
std::string RuleTimeRange::value() const {
    return std::visit(Overloaded{
                          [](const LastDays& last) {
                              return last.days == 1 ? std::string("last 1 day")
                                                    : "last " + std::to_string(last.days) + " days";
                          },
                          [](const After& after) { return "after " + after.day; },
                          [](const Before& before) { return "before " + before.day; },
                          [](const Other& other) { return other.text; },
                      },
                      kind);
}

std::optional<std::int64_t> RuleTimeRange::date(std::string_view day, const TimeZoneName& zone) {
    return ruletext::startOfCanonicalDay(day, zone);
}

std::string RuleTimeRange::day(std::int64_t date, const TimeZoneName& zone) {
    return ruletext::dayText(date, zone);
}

RuleDraftLabel::RuleDraftLabel(std::string accountId, std::string labelId, std::string name,
                               std::optional<std::string> colorHex, Uuid id)
    : id(id), accountId(std::move(accountId)), labelId(std::move(labelId)), name(std::move(name)),
      colorHex(std::move(colorHex)) {}

// Only a missing name falls back to the label's own; an empty string that was passed in is kept.
RuleDraftLabel RuleDraftLabel::from(const LabelRecord& label, std::optional<std::string> name) {
    return RuleDraftLabel(label.accountId, label.labelId, name.value_or(label.name), label.color);
}

// Compares just the two ids that name a stored label. Equality of drafts with == also compares
// `id`, name and colour, so two rows for one label can differ there and still both refer to it.
bool RuleDraftLabel::refers(const LabelRecord& label) const {
    return accountId == label.accountId && labelId == label.labelId;
}

// Defaulted here and not in the class, because comparing the items needs the complete
// RuleDraftItem type.
bool RuleDraftGroup::operator==(const RuleDraftGroup&) const = default;

// This id belongs to the row and is separate from the `id` inside a RuleDraftLabel. Lookups and
// edits of the tree go by the row's id.
RuleDraftItem::RuleDraftItem(Node node, Uuid id) : id(id), node(std::move(node)) {}

namespace {

// Recursive descent over the editor's tokens; any failure gives no draft.
class DraftParser {
public:
    // Keeps references only, so the tokens and the zone must outlive the parser.
    DraftParser(const std::vector<RuleToken>& tokens, const TimeZoneName& zone)
        : tokens_(tokens), zone_(zone) {}

    // A complete expression is not enough: tokens left over, such as a second label without an
    // operator or a stray closing bracket, make the whole parse fail.
    std::optional<RuleDraftItem::Node> parseAll() {
        auto node = expression();
        if (!node || index_ != tokens_.size()) {
            return std::nullopt;
        }
        return node;
    }

private:
    bool atOperator(std::string_view name) const {
        if (index_ >= tokens_.size()) {
            return false;
        }
        const auto* op = std::get_if<RuleToken::Op>(&tokens_[index_].kind);
        return op && isOperatorText(op->text, name);
    }

    std::optional<RuleDraftItem::Node> expression() { return joined(RuleOperator::Or); }

    // Sets the precedence: the operands of OR are whole AND terms, and those of AND are single
    // conditions or bracketed groups. "A OR B AND C" therefore becomes Or[A, And[B, C]].
    std::optional<RuleDraftItem::Node> operand(RuleOperator op) {
        return op == RuleOperator::Or ? joined(RuleOperator::And) : primary();
    }

    // A term (And) or an expression (Or): operands of the same operator are merged in.
    std::optional<RuleDraftItem::Node> joined(RuleOperator op) {
        std::vector<RuleDraftItem> items;
        const std::string_view name = op == RuleOperator::And ? "AND" : "OR";
        while (true) {
            auto next = operand(op);
            if (!next) {
                return std::nullopt;
            }
            // Brackets that change nothing are dropped here: "A OR (B OR C)" becomes Or[A, B, C].
            // The inner items are moved whole and keep their ids.
            auto* group = std::get_if<RuleDraftGroup>(&*next);
            if (group && group->op == op) {
                for (auto& item : group->items) {
                    items.push_back(std::move(item));
                }
            } else {
                items.emplace_back(std::move(*next));
            }
            if (!atOperator(name)) {
                break;
            }
            ++index_;
        }
        // A single operand is passed up without a group around it. This makes "(A)" just A, and
        // lets an OR group in brackets pass through the AND level to be merged by the OR level
        // above.
        if (items.size() == 1) {
            return std::move(items.front().node);
        }
        return RuleDraftGroup{op, std::move(items)};
    }

    std::optional<RuleDraftItem::Node> primary() {
        if (index_ >= tokens_.size()) {
            return std::nullopt;
        }
        // The token is used up even when it does not fit. That needs no way back, because a
        // failure here ends the whole parse.
        const RuleToken& token = tokens_[index_++];
        if (const auto* label = std::get_if<RuleToken::Label>(&token.kind)) {
            return RuleDraftLabel(label->accountId, label->id, label->name, label->colorHex);
        }
        if (const auto* range = std::get_if<RuleToken::TimeRange>(&token.kind)) {
            return RuleTimeRange::read(range->text, zone_);
        }
        if (std::holds_alternative<RuleToken::GroupOpen>(token.kind)) {
            // Limits how deep the recursion can go. Only brackets open at the same time count,
            // since the depth falls again after the inner expression; groups side by side do not
            // add up.
            if (++depth_ > maxRuleGroupDepth) {
                return std::nullopt;
            }
            auto inner = expression();
            --depth_;
            // The inner expression must be followed directly by a closing bracket. "()" fails
            // earlier, because the closing bracket is not a valid operand.
            if (!inner || index_ >= tokens_.size() ||
                !std::holds_alternative<RuleToken::GroupClose>(tokens_[index_].kind)) {
                return std::nullopt;
            }
            ++index_;
            return inner;
        }
        return std::nullopt;
    }

    const std::vector<RuleToken>& tokens_;
    const TimeZoneName& zone_;
    std::size_t index_ = 0;
    int depth_ = 0;
};

// Declared ahead because the two overloads call each other.
void flatten(const RuleDraftGroup& group, bool nested, std::vector<RuleToken>& out);

void flatten(const RuleDraftItem& item, std::vector<RuleToken>& out) {
    std::visit(Overloaded{
                   [&](const RuleDraftLabel& label) {
                       out.emplace_back(
                           RuleToken::Label{label.accountId, label.labelId, label.name, label.colorHex},
                           label.name);
                   },
                   [&](const RuleTimeRange& range) {
                       std::string text = range.value();
                       out.emplace_back(RuleToken::TimeRange{text}, text);
                   },
                   [&](const RuleDraftGroup& group) { flatten(group, true, out); },
                   [](const RuleDraftItem::Empty&) {},
               },
               item.node);
}

// Writes each item into a list of its own first, because brackets and operators depend on how many
// items have content. Or[A, Empty] leaves one part and comes out as plain A.
void flatten(const RuleDraftGroup& group, bool nested, std::vector<RuleToken>& out) {
    std::vector<std::vector<RuleToken>> parts;
    for (const auto& item : group.items) {
        std::vector<RuleToken> part;
        flatten(item, part);
        if (!part.empty()) {
            parts.push_back(std::move(part));
        }
    }
    // A lone part is passed on as it is, including brackets it already has. A root Or[And[A, B]]
    // gives "(A AND B)", which parses back to the root And[A, B].
    if (parts.size() == 1) {
        out.insert(out.end(), parts.front().begin(), parts.front().end());
        return;
    }
    if (parts.empty()) {
        return;
    }
    const std::string opText = group.op == RuleOperator::And ? "AND" : "OR";
    // The root gets no brackets. Nested groups get them even where precedence would do, as in "A
    // OR (B AND C)".
    if (nested) {
        out.emplace_back(RuleToken::GroupOpen{}, "(");
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out.emplace_back(RuleToken::Op{opText}, opText);
        }
        out.insert(out.end(), parts[i].begin(), parts[i].end());
    }
    if (nested) {
        out.emplace_back(RuleToken::GroupClose{}, ")");
    }
}

// Collects in reading order, depth first, and keeps duplicates.
void collectLabels(const RuleDraftGroup& group, std::vector<RuleDraftLabel>& out) {
    for (const auto& item : group.items) {
        if (const auto* label = std::get_if<RuleDraftLabel>(&item.node)) {
            out.push_back(*label);
        } else if (const auto* inner = item.group()) {
            collectLabels(*inner, out);
        }
    }
}

// Stops at the first condition at any depth. A time range counts even as `Other`; placeholders,
// and groups of nothing else, do not.
bool holdsCondition(const RuleDraftGroup& group) {
    for (const auto& item : group.items) {
        if (std::holds_alternative<RuleDraftLabel>(item.node) ||
            std::holds_alternative<RuleTimeRange>(item.node)) {
            return true;
        }
        if (const auto* inner = item.group(); inner && holdsCondition(*inner)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<RuleDraft> RuleDraft::parse(const std::vector<RuleToken>& tokens, const TimeZoneName& zone) {
    // Handled before the parser, which needs at least one operand and would report an empty list
    // as a failure.
    if (tokens.empty()) {
        return RuleDraft(RuleDraftGroup{RuleOperator::Or, {}});
    }
    auto node = DraftParser(tokens, zone).parseAll();
    if (!node) {
        return std::nullopt;
    }
    // A group at the top becomes the root itself and brings its operator along; a single condition
    // needs a root made for it.
    if (auto* group = std::get_if<RuleDraftGroup>(&*node)) {
        return RuleDraft(std::move(*group));
    }
    RuleDraftGroup root{RuleOperator::Or, {}};
    root.items.emplace_back(std::move(*node));
    return RuleDraft(std::move(root));
}

RuleDraft RuleDraft::fromLabels(const std::vector<RuleDraftLabel>& labels) {
    RuleDraftGroup root{RuleOperator::Or, {}};
    for (const auto& label : labels) {
        root.items.emplace_back(label);
    }
    return RuleDraft(std::move(root));
}

// Placeholders leave no trace, so a draft of placeholders alone gives no tokens, and parse turns
// that into an empty root.
std::vector<RuleToken> RuleDraft::tokens() const {
    std::vector<RuleToken> out;
    flatten(root, false, out);
    return out;
}

std::vector<RuleDraftLabel> RuleDraft::allLabels() const {
    std::vector<RuleDraftLabel> out;
    collectLabels(root, out);
    return out;
}

bool RuleDraft::isEmpty() const {
    return !holdsCondition(root);
}

} // namespace corvane
