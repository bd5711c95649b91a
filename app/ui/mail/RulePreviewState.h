#pragma once

#include "core/rules/RulePreviewer.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

// What the rule preview shows: the search's outcome, its failure, no rule, or a search under way.
// The rule preview column holds it and makes every change; the view only draws it.
struct RulePreviewState {
    struct Loaded {
        RulePreview preview;
        bool operator==(const Loaded&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    struct NoRule {
        bool operator==(const NoRule&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    // A new preview starts loading.
    std::variant<Loading, NoRule, Loaded, Failed> value;

    template <class Case> bool is() const { return std::holds_alternative<Case>(value); }
    bool operator==(const RulePreviewState&) const = default;
};

// What the rule preview view draws for a state: an empty-state message or the sample list.
struct RulePreviewPage {
    struct Message {
        std::string title;
        std::string symbol; // a freedesktop icon name
        std::string description;
        bool offersRetry = false;
        bool operator==(const Message&) const = default;
    };
    struct Row {
        std::string id; // account id "/" thread id
        std::string senders;
        std::string subject;
        std::int64_t messageCount = 0;
        std::chrono::system_clock::time_point date;
        std::optional<std::string> accountId; // coloured by its account when shown
        bool operator==(const Row&) const = default;
    };

    bool loading = false;
    std::optional<Message> message;
    std::vector<Row> rows;
    // "The 20 newest of about 1,234", only when fewer samples than matches; numbers grouped
    // by `groupDigits`.
    std::optional<std::string> footer;

    static RulePreviewPage of(const RulePreviewState& state, bool showsAccounts,
                              std::string (*groupDigits)(std::int64_t) = nullptr);
};

} // namespace corvane
