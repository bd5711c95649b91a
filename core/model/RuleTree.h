#pragma once

#include "core/model/MappingRule.h"

#include <optional>
#include <vector>

namespace corvane {

// The parsed form of a stored rule: a leaf keeps its label or time-range token whole; brackets
// leave no node of their own.
struct RuleTree {
    enum class Kind { leaf, andGroup, orGroup };

    Kind kind = Kind::leaf;
    MappingRuleToken token;         // leaf only
    std::vector<RuleTree> children; // two or more for the groups

    static RuleTree leaf(MappingRuleToken token);
    static RuleTree group(Kind kind, std::vector<RuleTree> children);

    bool operator==(const RuleTree&) const = default;

    // Recursive descent over the whole list; none unless every token is consumed.
    static std::optional<RuleTree> parse(const MappingRule::Tokens& tokens);

    // The tree as tokens, bracketing only an or-group that stands inside an and-group.
    MappingRule::Tokens written() const;
};

// Brackets nested deeper than this make a list no rule: parsing recurses once per bracket, and
// stored text must not be able to exhaust the stack.
inline constexpr int maxRuleGroupDepth = 256;

// Whether an operator text is the given one ("AND"/"OR"), read without regard to case.
bool isOperatorText(std::string_view text, std::string_view upperName);
inline bool isOperator(const MappingRuleToken& token, std::string_view upperName) {
    return token.kind == MappingRuleToken::Kind::op && isOperatorText(token.value, upperName);
}

} // namespace corvane
