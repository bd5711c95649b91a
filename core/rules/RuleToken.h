#pragma once

#include "core/model/MappingRule.h"
#include "core/platform/Uuid.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

struct LabelRecord;
struct MappingRecord;

// A rule token as the editors hold it: with an identity, the text it is shown with, and a
// label's current name and colour.
struct RuleToken {
    struct Label {
        std::string accountId;
        std::string id; // the Gmail label id
        std::string name;
        std::optional<std::string> colorHex;
        bool operator==(const Label&) const = default;
    };
    struct Op {
        std::string text;
        bool operator==(const Op&) const = default;
    };
    struct TimeRange {
        std::string text;
        bool operator==(const TimeRange&) const = default;
    };
    struct GroupOpen {
        bool operator==(const GroupOpen&) const = default;
    };
    struct GroupClose {
        bool operator==(const GroupClose&) const = default;
    };
    using Kind = std::variant<Label, Op, TimeRange, GroupOpen, GroupClose>;

    Uuid id;
    Kind kind;
    std::string display;

    RuleToken(Kind kind, std::string display, Uuid id = Uuid::random());
    // A label token for a stored label, shown by its name.
    explicit RuleToken(const LabelRecord& label);

    // The Gmail label id of a label token.
    std::optional<std::string> labelId() const;

    // The stored form; display text and colour are not stored.
    MappingRuleToken saved() const;

    static std::string encodedRule(const std::vector<RuleToken>& tokens);

    // The tokens of a stored Smart Folder, one for each stored token, with current label names
    // and colours; nothing is validated or dropped.
    static std::vector<RuleToken> restored(const MappingRecord& record,
                                           const std::vector<LabelRecord>& labels);

    // Tokens are the same token when their ids are; content takes no part.
    bool operator==(const RuleToken& other) const { return id == other.id; }
};

} // namespace corvane
