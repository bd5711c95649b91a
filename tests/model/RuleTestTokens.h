/*
 * Builds the tokens of a mapping rule one call at a time, so that a test can spell out a rule as a
 * flat list. Group brackets are tokens of their own with an empty value, and nothing here checks
 * that they pair up.
 */
#pragma once

#include "core/model/MappingRule.h"
#include "core/model/Records.h"

#include <string>

// Short builders for token lists in rule tests.
namespace corvane::ruletest {

inline MappingRuleToken label(std::string id, std::string account = "acc-a",
                              std::optional<std::string> name = std::nullopt) {
    return MappingRuleToken::label(std::move(id), std::move(account), std::move(name));
}
inline MappingRuleToken op(std::string value) {
    return {MappingRuleToken::Kind::op, std::move(value), std::nullopt, std::nullopt};
}
inline MappingRuleToken open() {
    return {MappingRuleToken::Kind::groupOpen, "", std::nullopt, std::nullopt};
}
inline MappingRuleToken close() {
    return {MappingRuleToken::Kind::groupClose, "", std::nullopt, std::nullopt};
}
inline MappingRuleToken range(std::string value) {
    return {MappingRuleToken::Kind::timeRange, std::move(value), std::nullopt, std::nullopt};
}

// Account comes before id here, the reverse of label() above. Both are strings, so swapped
// arguments still compile.
inline LabelRecord labelRecord(std::string account, std::string id, std::string name,
                               std::string type = "user", std::optional<std::string> color = std::nullopt) {
    return LabelRecord{std::move(account), std::move(id), std::move(name), std::move(type), std::move(color)};
}

} // namespace corvane::ruletest
