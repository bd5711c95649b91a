#pragma once

#include "core/model/MappingRule.h"
#include "core/model/RuleTimeText.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvane {

// A stored rule made ready to judge many messages: each token's kind and operator read once and
// each received-date condition's text read once (its days in the time zone given), so judging a
// message reads no text. Judges exactly as MappingRule::matches does. Never changed once made;
// thread-safe.
class CompiledRule {
public:
    explicit CompiledRule(MappingRule::Tokens tokens, const TimeZoneName& timeZone = {});

    const MappingRule::Tokens& tokens() const { return tokens_; }
    bool hasTimeRange() const { return hasTimeRange_; }
    // Whether what it selects may change with the moment of judging ("last 7 days"); a rule of
    // labels and days alone judges a message the same at any moment.
    bool dependsOnNow() const { return dependsOnNow_; }

    bool matches(std::string_view accountId, const std::unordered_set<std::string>& labelIDs,
                 std::optional<std::int64_t> date, std::chrono::system_clock::time_point now) const;

    // The received dates [from, to) that one of its conditions on the last days judges otherwise
    // at `now` than at `then`: every other date, and a message without one, is judged alike at
    // both moments. None for a rule that does not depend on the moment.
    struct DateSpan {
        double from = 0;
        double to = 0;
        bool holds(std::int64_t date) const {
            const auto instant = static_cast<double>(date);
            return instant >= from && instant < to;
        }
    };
    std::vector<DateSpan> datesJudgedOtherwise(std::chrono::system_clock::time_point then,
                                               std::chrono::system_clock::time_point now) const;

private:
    class Evaluation;
    enum class Step { label, andOperator, orOperator, otherOperator, groupOpen, groupClose, timeRange };

    MappingRule::Tokens tokens_;
    std::vector<Step> steps_;
    // Each time-range token's reading, by token position; unreadable elsewhere.
    std::vector<ruletext::StoredTimeRange> ranges_;
    bool hasTimeRange_ = false;
    bool dependsOnNow_ = false;
};

} // namespace corvane
