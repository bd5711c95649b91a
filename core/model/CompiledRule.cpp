#include "core/model/CompiledRule.h"

#include "core/model/RuleTree.h"

#include <algorithm>

namespace corvane {

CompiledRule::CompiledRule(MappingRule::Tokens tokens, const TimeZoneName& timeZone)
    : tokens_(std::move(tokens)), ranges_(tokens_.size()) {
    steps_.reserve(tokens_.size());
    for (std::size_t index = 0; index < tokens_.size(); ++index) {
        const MappingRuleToken& token = tokens_[index];
        switch (token.kind) {
        case MappingRuleToken::Kind::label:
            steps_.push_back(Step::label);
            break;
        case MappingRuleToken::Kind::op:
            steps_.push_back(isOperator(token, "AND")  ? Step::andOperator
                             : isOperator(token, "OR") ? Step::orOperator
                                                       : Step::otherOperator);
            break;
        case MappingRuleToken::Kind::groupOpen:
            steps_.push_back(Step::groupOpen);
            break;
        case MappingRuleToken::Kind::groupClose:
            steps_.push_back(Step::groupClose);
            break;
        case MappingRuleToken::Kind::timeRange:
            steps_.push_back(Step::timeRange);
            ranges_[index] = ruletext::readStoredTimeRange(token.value, timeZone);
            hasTimeRange_ = true;
            dependsOnNow_ = dependsOnNow_ || ranges_[index].kind == ruletext::StoredTimeRange::Kind::lastDays;
            break;
        }
    }
}

namespace {

double secondsOf(std::chrono::system_clock::time_point moment) {
    return std::chrono::duration<double>(moment.time_since_epoch()).count();
}

// The earliest date "the last `days` days" holds for at `now`, computed as judging computes it.
double lastDaysCutoff(double now, double days) {
    return now - days * 86'400.0;
}

} // namespace

std::vector<CompiledRule::DateSpan>
CompiledRule::datesJudgedOtherwise(std::chrono::system_clock::time_point then,
                                   std::chrono::system_clock::time_point now) const {
    std::vector<DateSpan> spans;
    for (std::size_t index = 0; index < ranges_.size(); ++index) {
        if (steps_[index] != Step::timeRange ||
            ranges_[index].kind != ruletext::StoredTimeRange::Kind::lastDays) {
            continue;
        }
        const double earlier = lastDaysCutoff(secondsOf(then), ranges_[index].days);
        const double later = lastDaysCutoff(secondsOf(now), ranges_[index].days);
        // A date holds at one moment and not the other exactly when it lies between the cutoffs.
        if (earlier != later) {
            spans.push_back({std::min(earlier, later), std::max(earlier, later)});
        }
    }
    return spans;
}

// One pass over the grammar without building a tree; a malformed condition counts as false
// and only the final all-consumed test judges the list as a whole.
class CompiledRule::Evaluation {
public:
    Evaluation(const CompiledRule& rule, std::string_view accountId,
               const std::unordered_set<std::string>& labelIDs, std::optional<std::int64_t> date,
               std::chrono::system_clock::time_point now)
        : rule_(rule), accountId_(accountId), labelIDs_(labelIDs), date_(date), now_(secondsOf(now)) {}

    bool evaluate() {
        if (rule_.steps_.empty()) {
            return false;
        }
        const bool value = orExpression();
        return value && index_ == rule_.steps_.size() && !tooDeep_;
    }

private:
    bool at(Step step) const { return index_ < rule_.steps_.size() && rule_.steps_[index_] == step; }

    bool orExpression() {
        bool value = andExpression();
        while (at(Step::orOperator)) {
            ++index_;
            const bool next = andExpression();
            value = value || next;
        }
        return value;
    }

    bool andExpression() {
        bool value = primary();
        while (at(Step::andOperator)) {
            ++index_;
            const bool next = primary();
            value = value && next;
        }
        return value;
    }

    bool primary() {
        if (index_ >= rule_.steps_.size()) {
            return false;
        }
        const std::size_t position = index_++;
        const MappingRuleToken& token = rule_.tokens_[position];
        switch (rule_.steps_[position]) {
        case Step::label:
            return token.accountId && *token.accountId == accountId_ && labelIDs_.contains(token.value);
        case Step::timeRange:
            return timeRangeHolds(rule_.ranges_[position]);
        case Step::groupOpen: {
            if (++depth_ > maxRuleGroupDepth) {
                tooDeep_ = true;
                index_ = rule_.steps_.size();
                return false;
            }
            const bool value = orExpression();
            --depth_;
            if (at(Step::groupClose)) {
                ++index_;
                return value;
            }
            return false;
        }
        case Step::andOperator:
        case Step::orOperator:
        case Step::otherOperator:
        case Step::groupClose:
            break;
        }
        return false;
    }

    bool timeRangeHolds(const ruletext::StoredTimeRange& range) const {
        if (!date_) {
            return false;
        }
        const double instant = static_cast<double>(*date_);
        switch (range.kind) {
        case ruletext::StoredTimeRange::Kind::lastDays:
            // In doubles a huge count reaches -inf rather than overflowing: it means all mail.
            return instant >= lastDaysCutoff(now_, range.days);
        case ruletext::StoredTimeRange::Kind::after:
            return *date_ >= range.dayStart;
        case ruletext::StoredTimeRange::Kind::before:
            return *date_ < range.dayStart;
        case ruletext::StoredTimeRange::Kind::unreadable:
            break;
        }
        return false;
    }

    const CompiledRule& rule_;
    std::string_view accountId_;
    const std::unordered_set<std::string>& labelIDs_;
    std::optional<std::int64_t> date_;
    double now_;
    std::size_t index_ = 0;
    int depth_ = 0;
    bool tooDeep_ = false;
};

bool CompiledRule::matches(std::string_view accountId, const std::unordered_set<std::string>& labelIDs,
                           std::optional<std::int64_t> date,
                           std::chrono::system_clock::time_point now) const {
    return Evaluation(*this, accountId, labelIDs, date, now).evaluate();
}

} // namespace corvane
