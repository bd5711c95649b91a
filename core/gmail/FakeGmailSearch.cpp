#include "core/gmail/FakeGmailSearch.h"

#include "core/model/MappingRule.h"
#include "core/platform/AsciiText.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

namespace corvane {

namespace {

using Expression = FakeGmailSearch::Expression;

// An optional sign and digits only, within 64 bits.
std::optional<std::int64_t> wholeInteger(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+'))
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A whole floating-point number (sign, fraction and exponent allowed); non-finite values count
// as unreadable.
std::optional<double> wholeFiniteNumber(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+'))
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The start of the day "yyyy/MM/dd" names in Los Angeles, in seconds since 1970.
std::optional<std::int64_t> losAngelesDayStart(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8("yyyy/MM/dd"), icu::Locale("en_US_POSIX"),
                                 status);
    if (U_FAILURE(status))
        return std::nullopt;
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8("America/Los_Angeles")));
    format.setLenient(false);
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    icu::ParsePosition position(0);
    UDate date = format.parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    return static_cast<std::int64_t>(std::floor(date / 1000.0));
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& tokens) : tokens_(tokens) {}

    std::optional<Expression> parseAll() {
        bool ok = true;
        auto result = sequence(ok);
        if (!ok || position_ != tokens_.size())
            return std::nullopt;
        return result;
    }

private:
    bool atEnd() const { return position_ >= tokens_.size(); }
    const std::string& peek() const { return tokens_[position_]; }

    static Expression combined(Expression::Kind kind, std::vector<Expression> members) {
        if (members.size() == 1)
            return std::move(members.front());
        Expression expression;
        expression.kind = kind;
        expression.children = std::move(members);
        return expression;
    }

    std::optional<Expression> sequence(bool& ok) {
        std::vector<Expression> members;
        while (!atEnd()) {
            if (peek() == ")")
                break;
            if (peek() == "AND") {
                ++position_;
                continue;
            }
            auto member = alternative();
            if (!member) {
                ok = false;
                return std::nullopt;
            }
            members.push_back(std::move(*member));
        }
        if (members.empty())
            return std::nullopt;
        return combined(Expression::Kind::andOp, std::move(members));
    }

    std::optional<Expression> alternative() {
        std::vector<Expression> members;
        auto first = unary();
        if (!first)
            return std::nullopt;
        members.push_back(std::move(*first));
        while (!atEnd() && peek() == "OR") {
            ++position_;
            auto next = unary();
            if (!next)
                return std::nullopt;
            members.push_back(std::move(*next));
        }
        return combined(Expression::Kind::orOp, std::move(members));
    }

    std::optional<Expression> unary() {
        if (atEnd())
            return std::nullopt;
        const std::string token = tokens_[position_++];
        if (token == "(") {
            bool ok = true;
            auto inner = sequence(ok);
            if (!ok || !inner || atEnd() || peek() != ")")
                return std::nullopt;
            ++position_;
            return inner;
        }
        if (token == "-" && !atEnd() && peek() == "(") {
            auto operand = unary();
            if (!operand)
                return std::nullopt;
            return negated(std::move(*operand));
        }
        if (token.size() > 1 && token.front() == '-') {
            auto operand = term(token.substr(1));
            if (!operand)
                return std::nullopt;
            return negated(std::move(*operand));
        }
        return term(token);
    }

    static Expression negated(Expression operand) {
        Expression expression;
        expression.kind = Expression::Kind::notOp;
        expression.children.push_back(std::move(operand));
        return expression;
    }

    static std::optional<Expression> term(const std::string& token) {
        if (token == ")" || token == "OR" || token == "AND")
            return std::nullopt;
        Expression expression;
        auto colon = token.find(':');
        if (colon == std::string::npos) {
            expression.value = token;
        } else {
            expression.key = ascii::lowercased(std::string_view(token).substr(0, colon));
            expression.value = token.substr(colon + 1);
        }
        return expression;
    }

    const std::vector<std::string>& tokens_;
    std::size_t position_ = 0;
};

} // namespace

FakeGmailSearch::FakeGmailSearch(std::string_view query, std::vector<LabelRecord> labels,
                                 std::chrono::system_clock::time_point now)
    : expression_(parse(tokens(query))), labels_(std::move(labels)), now_(now) {}

std::vector<std::string> FakeGmailSearch::tokens(std::string_view query) {
    std::vector<std::string> result;
    std::string current;
    bool quoted = false;
    auto finish = [&] {
        if (!current.empty())
            result.push_back(std::move(current));
        current.clear();
    };
    for (char c : query) {
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            current.push_back(c);
        } else if (ascii::isWhitespace(c)) {
            finish();
        } else if (c == '(' || c == ')') {
            finish();
            result.emplace_back(1, c);
        } else {
            current.push_back(c);
        }
    }
    finish();
    return result;
}

std::optional<FakeGmailSearch::Expression> FakeGmailSearch::parse(const std::vector<std::string>& tokens) {
    return Parser(tokens).parseAll();
}

bool FakeGmailSearch::matches(const GmailMessageMetadata& message) const {
    return expression_ && evaluate(*expression_, message);
}

bool FakeGmailSearch::evaluate(const Expression& expression, const GmailMessageMetadata& message) const {
    switch (expression.kind) {
    case Expression::Kind::term:
        return term(expression.key, expression.value, message);
    case Expression::Kind::notOp:
        return !evaluate(expression.children.front(), message);
    case Expression::Kind::andOp:
        for (const auto& member : expression.children) {
            if (!evaluate(member, message))
                return false;
        }
        return true;
    case Expression::Kind::orOp:
        for (const auto& member : expression.children) {
            if (evaluate(member, message))
                return true;
        }
        return false;
    }
    return false;
}

bool FakeGmailSearch::term(const std::string& key, const std::string& value,
                           const GmailMessageMetadata& message) const {
    auto carries = [&](const std::string& labelId) {
        return std::find(message.labelIds.begin(), message.labelIds.end(), labelId) != message.labelIds.end();
    };
    if (key == "label") {
        std::string wanted = MappingRule::labelSlug(value);
        for (const auto& label : labels_) {
            if (carries(label.labelId) && (MappingRule::labelSlug(label.name) == wanted ||
                                           MappingRule::labelSlug(label.labelId) == wanted)) {
                return true;
            }
        }
        return false;
    }
    if (key == "in" || key == "is" || key == "category") {
        std::string wanted = key + ":" + ascii::lowercased(value);
        for (const auto& labelId : message.labelIds) {
            if (MappingRule::systemLabelTerm(labelId) == wanted)
                return true;
        }
        return false;
    }
    if (key == "newer_than" || key == "older_than") {
        if (value.empty())
            return false;
        double unit = 0;
        switch (value.back()) {
        case 'd':
            unit = 86'400;
            break;
        case 'm':
            unit = 31.0 * 86'400;
            break;
        case 'y':
            unit = 366.0 * 86'400;
            break;
        default:
            return false;
        }
        auto amount = wholeFiniteNumber(std::string_view(value).substr(0, value.size() - 1));
        if (!amount)
            return false;
        double nowSeconds = std::chrono::duration<double>(now_.time_since_epoch()).count();
        double threshold = std::trunc(nowSeconds - *amount * unit);
        // Thresholds beyond 64-bit seconds are read as unreadable values.
        if (!(threshold >= -9.2e18 && threshold <= 9.2e18))
            return false;
        auto cut = static_cast<std::int64_t>(threshold);
        return key == "newer_than" ? message.internalDate >= cut : message.internalDate < cut;
    }
    if (key == "after" || key == "before") {
        std::optional<std::int64_t> threshold = wholeInteger(value);
        if (!threshold)
            threshold = losAngelesDayStart(value);
        if (!threshold)
            return false;
        return key == "after" ? message.internalDate >= *threshold : message.internalDate < *threshold;
    }
    return false;
}

} // namespace corvane
