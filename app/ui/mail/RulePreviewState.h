#pragma once

#include "core/rules/RulePreviewer.h"

#include <string>

namespace corvane {

// What the rule preview shows.
struct RulePreviewState {
    enum class Kind { loading, noRule, loaded, failed };

    Kind kind = Kind::loading;
    RulePreview preview; // loaded
    std::string message; // failed

    static RulePreviewState loading() { return {}; }
    static RulePreviewState noRule() { return {Kind::noRule, {}, {}}; }
    static RulePreviewState loaded(RulePreview preview) { return {Kind::loaded, std::move(preview), {}}; }
    static RulePreviewState failed(std::string message) { return {Kind::failed, {}, std::move(message)}; }

    bool operator==(const RulePreviewState&) const = default;
};

} // namespace corvane
