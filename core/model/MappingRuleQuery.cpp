/*
 * Turns a rule's tokens into a Gmail search string for one account. gmailQuery parses the tokens
 * into a tree, gathers that account's label names, has Translator turn the tree into a GmailQuery,
 * and renders the result as text. A part Gmail cannot be asked about translates to none: an OR
 * drops it, an AND fails with it, and a failure at the root means no query at all. Label terms
 * come from the fixed system table first, and otherwise from a slug of the label's name.
 */
#include "core/model/MappingRule.h"
#include "core/model/Records.h"
#include "core/model/RuleTimeText.h"
#include "core/model/RuleTree.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

namespace corvane::MappingRule {

namespace {

// A search expression before rendering; nesting of the same kind is merged while building.
struct GmailQuery {
    // A term uses only `term` and a group only `children`. A group made by Translator has at least
    // two children, none of its own kind.
    enum class Kind { term, andGroup, orGroup };
    Kind kind = Kind::term;
    std::string term;
    std::vector<GmailQuery> children;
};

using LabelNames = std::unordered_map<std::string, std::string>;

constexpr double secondsPerDay = 86'400.0;

// floor(now − days × 86,400) held to 64-bit seconds: a huge count means all mail (or, negative,
// none) rather than an overflow.
std::optional<std::int64_t> cutoffSeconds(double nowSeconds, double days) {
    const double cutoff = std::floor(nowSeconds - days * secondsPerDay);
    // NaN is caught before the range checks: it compares false with both bounds and would reach
    // the cast, which is undefined for it.
    if (std::isnan(cutoff)) {
        return std::nullopt;
    }
    constexpr double lowest = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    // Written out because 2^63 − 1 is not a double: converting it rounds up to 2^63, and a cutoff
    // of that size would overflow the cast.
    constexpr double highest = 9'223'372'036'854'774'784.0; // largest double below 2^63
    if (cutoff <= lowest) {
        return std::numeric_limits<std::int64_t>::min();
    }
    if (cutoff >= highest) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(cutoff);
}

// The search term for a stored time range. Seven days gives "newer_than:7d"; 1.5 days with now at
// 1,000,000 gives 1,000,000 − 129,600, so "after:870400".
std::optional<std::string> timeRangeTerm(const std::string& value, double nowSeconds,
                                         const TimeZoneName& zone) {
    const auto range = ruletext::readStoredTimeRange(value, zone);
    switch (range.kind) {
    case ruletext::StoredTimeRange::Kind::lastDays: {
        const double days = range.days;
        if (std::isinf(days)) {
            return std::nullopt; // no cutoff to state
        }
        // Only whole counts from 0 to 999,999 are written in days. Fractions, negative and larger
        // counts become an absolute cutoff, and NaN fails these tests too, ending as none through
        // cutoffSeconds.
        if (days >= 0 && days < 1'000'000 && days == std::round(days)) {
            return "newer_than:" + std::to_string(static_cast<std::int64_t>(days)) + "d";
        }
        const auto cutoff = cutoffSeconds(nowSeconds, days);
        if (!cutoff) {
            return std::nullopt;
        }
        return "after:" + std::to_string(*cutoff);
    }
    case ruletext::StoredTimeRange::Kind::after:
        return "after:" + std::to_string(range.dayStart);
    case ruletext::StoredTimeRange::Kind::before:
        return "before:" + std::to_string(range.dayStart);
    case ruletext::StoredTimeRange::Kind::unreadable:
        break;
    }
    return std::nullopt;
}

// Walks the rule tree depth first: translate sends leaves to leaf and groups to group, which calls
// translate again for each child. None means the subtree has no Gmail form.
class Translator {
public:
    Translator(std::string_view accountId, LabelNames names, double nowSeconds, const TimeZoneName& zone)
        : accountId_(accountId), names_(std::move(names)), nowSeconds_(nowSeconds), zone_(zone) {}

    std::optional<GmailQuery> translate(const RuleTree& tree) const {
        switch (tree.kind) {
        case RuleTree::Kind::leaf:
            return leaf(tree.token);
        case RuleTree::Kind::orGroup:
        case RuleTree::Kind::andGroup:
            return group(tree);
        }
        return std::nullopt;
    }

private:
    // Only time ranges and labels of this account get a term. A label token of another account, or
    // one that names no account, gives none.
    std::optional<GmailQuery> leaf(const MappingRuleToken& token) const {
        std::optional<std::string> term;
        if (token.kind == MappingRuleToken::Kind::timeRange) {
            term = timeRangeTerm(token.value, nowSeconds_, zone_);
        } else if (token.kind == MappingRuleToken::Kind::label && token.accountId &&
                   *token.accountId == accountId_) {
            // The order matters: a system label needs no name, the account's current label list
            // wins over the token, and the name kept in the token serves only when the list lacks
            // the ID.
            if (auto system = systemLabelTerm(token.value)) {
                term = std::move(system);
            } else if (auto found = names_.find(token.value); found != names_.end()) {
                term = gmailSearchTerm(token.value, found->second);
            } else if (token.labelName) {
                term = gmailSearchTerm(token.value, *token.labelName);
            }
        }
        if (!term) {
            return std::nullopt;
        }
        return GmailQuery{GmailQuery::Kind::term, std::move(*term), {}};
    }

    std::optional<GmailQuery> group(const RuleTree& tree) const {
        const bool isOr = tree.kind == RuleTree::Kind::orGroup;
        const auto kind = isOr ? GmailQuery::Kind::orGroup : GmailQuery::Kind::andGroup;
        std::vector<GmailQuery> children;
        for (const auto& child : tree.children) {
            auto translated = translate(child);
            if (!translated) {
                // Dropping a part of an OR can only narrow the search, but dropping one from an
                // AND would widen it to mail the rule excludes. So A OR none OR B becomes A OR B,
                // while A AND none becomes none.
                if (isOr) {
                    continue;
                }
                return std::nullopt;
            }
            // A AND (B AND C) becomes one group of three. One level is enough, since the child was
            // already flattened by its own call.
            if (translated->kind == kind) {
                for (auto& grandchild : translated->children) {
                    children.push_back(std::move(grandchild));
                }
            } else {
                children.push_back(std::move(*translated));
            }
        }
        if (children.empty()) {
            return std::nullopt;
        }
        // A lone part stands in for its group and keeps its own kind. An OR left with one AND
        // group therefore returns that AND, which an enclosing AND can merge in turn.
        if (children.size() == 1) {
            return std::move(children.front());
        }
        return GmailQuery{kind, {}, std::move(children)};
    }

    // A view here and a reference in zone_: the caller's account ID and time zone must outlive the
    // Translator.
    std::string_view accountId_;
    LabelNames names_;
    double nowSeconds_;
    const TimeZoneName& zone_;
};

// Appends the query to `out`. Groups inside another group get parentheses and the outermost gets
// none: an AND of in:inbox with an OR of label:a and label:b gives "in:inbox (label:a OR
// label:b)".
void render(const GmailQuery& query, bool nested, std::string& out) {
    if (query.kind == GmailQuery::Kind::term) {
        out += query.term;
        return;
    }
    if (nested) {
        out += '(';
    }
    const char* separator = query.kind == GmailQuery::Kind::andGroup ? " " : " OR ";
    for (std::size_t i = 0; i < query.children.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        render(query.children[i], true, out);
    }
    if (nested) {
        out += ')';
    }
}

} // namespace

// None when the tokens do not parse into a tree or when nothing in the tree can be expressed for
// this account.
std::optional<std::string> gmailQuery(const Tokens& tokens, std::string_view accountId,
                                      const std::vector<LabelRecord>& labels,
                                      std::chrono::system_clock::time_point now,
                                      const TimeZoneName& timeZone) {
    const auto tree = RuleTree::parse(tokens);
    if (!tree) {
        return std::nullopt;
    }
    LabelNames names;
    for (const auto& label : labels) {
        // Label IDs are looked up without their account later on, so another account's labels must
        // stay out of the map. If an ID repeats, the first name is kept.
        if (label.accountId == accountId) {
            names.try_emplace(label.labelId, label.name);
        }
    }
    const double nowSeconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    const auto query = Translator(accountId, std::move(names), nowSeconds, timeZone).translate(*tree);
    if (!query) {
        return std::nullopt;
    }
    std::string out;
    render(*query, false, out);
    return out;
}

const std::vector<std::pair<std::string, std::string>>& systemLabelTerms() {
    static const std::vector<std::pair<std::string, std::string>> terms{
        {"INBOX", "in:inbox"},
        {"SENT", "in:sent"},
        {"DRAFT", "in:drafts"},
        {"SPAM", "in:spam"},
        {"TRASH", "in:trash"},
        {"CHAT", "in:chats"},
        {"STARRED", "is:starred"},
        {"IMPORTANT", "is:important"},
        {"UNREAD", "is:unread"},
        {"CATEGORY_PERSONAL", "category:primary"},
        {"CATEGORY_SOCIAL", "category:social"},
        {"CATEGORY_PROMOTIONS", "category:promotions"},
        {"CATEGORY_UPDATES", "category:updates"},
        {"CATEGORY_FORUMS", "category:forums"},
    };
    return terms;
}

std::optional<std::string> systemLabelTerm(std::string_view labelId) {
    // The map holds views into the strings of the static list in systemLabelTerms. That list is
    // never changed and is built before the map is finished, so it also outlives it. The loop must
    // bind by reference, or the views would point into a temporary copy.
    static const std::unordered_map<std::string_view, std::string_view> byId = [] {
        std::unordered_map<std::string_view, std::string_view> map;
        for (const auto& [id, term] : systemLabelTerms()) {
            map.emplace(id, term);
        }
        return map;
    }();
    if (const auto found = byId.find(labelId); found != byId.end()) {
        return std::string(found->second);
    }
    return std::nullopt;
}

// The name is ignored when the ID is a system label's.
std::string gmailSearchTerm(std::string_view labelId, std::string_view name) {
    if (auto system = systemLabelTerm(labelId)) {
        return *system;
    }
    return "label:" + labelSlug(name);
}

// Lowercases the name and puts "-" for each character that is not a letter, number, "-" or "_".
// Runs are not collapsed: "Work/Été 2024!" gives "work-été-2024-", and "a & b" gives "a---b".
std::string labelSlug(std::string_view name) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    // The root locale keeps the slug the same on every machine; under Turkish rules "I" would
    // become a dotless "ı".
    text.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return {};
    }
    characters->setText(text);
    // One user-perceived character for one: a letter with its combining marks stays whole, and
    // an emoji sequence becomes a single "-".
    icu::UnicodeString slug;
    // The boundaries are UTF-16 offsets, as char32At and append expect.
    for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        // The first code point decides for the whole character, so "e" followed by a combining
        // accent is kept with its accent. The number mask takes in all Unicode numbers, such as
        // "²", not only decimal digits.
        const UChar32 c = text.char32At(start);
        const bool kept = u_isalpha(c) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0 || c == '-' || c == '_';
        if (kept) {
            slug.append(text, start, end - start);
        } else {
            slug.append(UChar32{'-'});
        }
    }
    std::string out;
    slug.toUTF8String(out);
    return out;
}

} // namespace corvane::MappingRule
