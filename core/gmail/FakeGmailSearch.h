#pragma once

#include "core/gmail/GmailService.h"
#include "core/model/Records.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The demo mailbox's thread search: a small subset of Gmail's query language (label:, in:, is:,
// category:, newer_than:, older_than:, after:, before:, "-", OR, AND and groups) over a message's
// label ids and received time. Other terms and free words never match. Built once per query.
class FakeGmailSearch {
public:
    FakeGmailSearch(std::string_view query, std::vector<LabelRecord> labels,
                    std::chrono::system_clock::time_point now);

    // False for every message when the query is empty or does not parse whole.
    bool matches(const GmailMessageMetadata& message) const;
    bool hasExpression() const { return expression_.has_value(); }

    struct Expression {
        enum class Kind { term, notOp, andOp, orOp };
        Kind kind = Kind::term;
        std::string key;   // lower case; empty for a bare word
        std::string value; // as written
        std::vector<Expression> children;

        bool operator==(const Expression&) const = default;
    };

    // The query split into tokens: quotes group and are dropped, parentheses stand alone.
    static std::vector<std::string> tokens(std::string_view query);
    static std::optional<Expression> parse(const std::vector<std::string>& tokens);

private:
    bool evaluate(const Expression& expression, const GmailMessageMetadata& message) const;
    bool term(const std::string& key, const std::string& value, const GmailMessageMetadata& message) const;

    std::optional<Expression> expression_;
    std::vector<LabelRecord> labels_;
    std::chrono::system_clock::time_point now_;
};

} // namespace corvane
