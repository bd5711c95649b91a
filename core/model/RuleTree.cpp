/*
 * Parses a flat list of rule tokens into a tree of and-groups and or-groups, and writes such a
 * tree back as tokens. The parser descends from OR through AND to single operands, so AND binds
 * tighter, and one index moves forward through the list without ever stepping back. A failure at
 * any level travels up as an empty optional and ends the parse. Writing derives brackets from the
 * nesting, so redundant ones disappear on a round trip.
 */
#include "core/model/RuleTree.h"

#include <cstddef>

namespace corvane {

// Folds only the ASCII letters of text, so upperName must already be in capitals; a lowercase name
// would match nothing.
bool isOperatorText(std::string_view text, std::string_view upperName) {
    if (text.size() != upperName.size()) {
        return false;
    }
    for (std::size_t i = 0; i < upperName.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != upperName[i]) {
            return false;
        }
    }
    return true;
}

RuleTree RuleTree::leaf(MappingRuleToken token) {
    RuleTree tree;
    tree.kind = Kind::leaf;
    tree.token = std::move(token);
    return tree;
}

RuleTree RuleTree::group(Kind kind, std::vector<RuleTree> children) {
    RuleTree tree;
    tree.kind = kind;
    tree.children = std::move(children);
    return tree;
}

namespace {

class TreeParser {
public:
    explicit TreeParser(const MappingRule::Tokens& tokens) : tokens_(tokens) {}

    std::optional<RuleTree> parseAll() {
        auto tree = orExpression();
        // A valid beginning isn't enough: two labels without an operator between them, or a stray
        // closing bracket, leave tokens over and void the whole list.
        if (!tree || index_ != tokens_.size()) {
            return std::nullopt;
        }
        return tree;
    }

private:
    std::optional<RuleTree> orExpression() { return expression(RuleTree::Kind::orGroup, "OR"); }

    std::optional<RuleTree> andExpression() { return expression(RuleTree::Kind::andGroup, "AND"); }

    std::optional<RuleTree> operand(RuleTree::Kind kind) {
        return kind == RuleTree::Kind::orGroup ? andExpression() : primary();
    }

    // Serves both levels. For A AND B OR C, the OR level asks the AND level for its first operand;
    // that one takes A AND B and stops at OR, and the loop here then reads C.
    std::optional<RuleTree> expression(RuleTree::Kind kind, std::string_view op) {
        auto first = operand(kind);
        if (!first) {
            return std::nullopt;
        }
        std::vector<RuleTree> operands;
        operands.push_back(std::move(*first));
        while (index_ < tokens_.size() && isOperator(tokens_[index_], op)) {
            ++index_;
            auto next = operand(kind);
            if (!next) {
                return std::nullopt;
            }
            operands.push_back(std::move(*next));
        }
        // A lone operand is passed up without a group around it, which keeps groups at two or more
        // children.
        if (operands.size() == 1) {
            return std::move(operands.front());
        }
        return RuleTree::group(kind, std::move(operands));
    }

    std::optional<RuleTree> primary() {
        if (index_ >= tokens_.size()) {
            return std::nullopt;
        }
        const MappingRuleToken& token = tokens_[index_++];
        switch (token.kind) {
        case MappingRuleToken::Kind::label:
        case MappingRuleToken::Kind::timeRange:
            return RuleTree::leaf(token);
        case MappingRuleToken::Kind::groupOpen: {
            // Counted before descending, so the 257th nested bracket fails without further
            // recursion. depth_ stays raised on that path, but the parse is over by then.
            if (++depth_ > maxRuleGroupDepth) {
                return std::nullopt;
            }
            auto inner = orExpression();
            --depth_;
            if (!inner || index_ >= tokens_.size() ||
                tokens_[index_].kind != MappingRuleToken::Kind::groupClose) {
                return std::nullopt;
            }
            ++index_;
            return inner;
        }
        case MappingRuleToken::Kind::op:
        case MappingRuleToken::Kind::groupClose:
            break;
        }
        return std::nullopt;
    }

    // Held by reference, so the list must outlive the parser.
    const MappingRule::Tokens& tokens_;
    std::size_t index_ = 0;
    int depth_ = 0;
};

MappingRuleToken structural(MappingRuleToken::Kind kind, std::string value = {}) {
    return MappingRuleToken{kind, std::move(value), std::nullopt, std::nullopt};
}

// Brackets (A OR B) AND C, but not A OR (B AND C), where precedence already gives the grouping. An
// and-group directly inside another is written flat, so it parses back as one group with the same
// meaning but a different tree.
void write(const RuleTree& tree, bool insideAnd, MappingRule::Tokens& out) {
    if (tree.kind == RuleTree::Kind::leaf) {
        out.push_back(tree.token);
        return;
    }
    const bool isAnd = tree.kind == RuleTree::Kind::andGroup;
    const bool bracketed = !isAnd && insideAnd;
    if (bracketed) {
        out.push_back(structural(MappingRuleToken::Kind::groupOpen));
    }
    for (std::size_t i = 0; i < tree.children.size(); ++i) {
        if (i > 0) {
            out.push_back(structural(MappingRuleToken::Kind::op, isAnd ? "AND" : "OR"));
        }
        write(tree.children[i], isAnd, out);
    }
    if (bracketed) {
        out.push_back(structural(MappingRuleToken::Kind::groupClose));
    }
}

} // namespace

std::optional<RuleTree> RuleTree::parse(const MappingRule::Tokens& tokens) {
    return TreeParser(tokens).parseAll();
}

MappingRule::Tokens RuleTree::written() const {
    MappingRule::Tokens out;
    write(*this, false, out);
    return out;
}

} // namespace corvane
