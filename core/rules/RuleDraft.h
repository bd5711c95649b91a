#pragma once

#include "core/model/MappingRule.h"
#include "core/platform/Uuid.h"
#include "core/rules/RuleToken.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

struct LabelRecord;

// How a group's items are joined. (`and`/`or` are reserved words in C++.)
enum class RuleOperator { And, Or };

std::string_view toString(RuleOperator op);                                // "and" / "or"
std::optional<RuleOperator> ruleOperatorFromString(std::string_view text); // exactly those two
RuleOperator toggled(RuleOperator op);

// A received-date condition of the draft.
struct RuleTimeRange {
    struct LastDays {
        std::int64_t days = 0;
        bool operator==(const LastDays&) const = default;
    };
    struct After {
        std::string day; // "yyyy-MM-dd"
        bool operator==(const After&) const = default;
    };
    struct Before {
        std::string day;
        bool operator==(const Before&) const = default;
    };
    struct Other {
        std::string text;
        bool operator==(const Other&) const = default;
    };
    using Kind = std::variant<LastDays, After, Before, Other>;

    Kind kind;

    // Reads a time-range text; what it does not recognise stays `Other`, unchanged. Days are
    // checked in `zone` (empty: the system's current zone).
    static RuleTimeRange read(std::string_view value, const TimeZoneName& zone = {});

    // "last 1 day", "last N days", "after yyyy-MM-dd", "before yyyy-MM-dd" or the text itself.
    std::string value() const;

    // The first moment, in seconds since 1970, of a canonical "yyyy-MM-dd" day in `zone`.
    static std::optional<std::int64_t> date(std::string_view day, const TimeZoneName& zone);
    // The "yyyy-MM-dd" day holding a moment in `zone`.
    static std::string day(std::int64_t date, const TimeZoneName& zone);

    bool operator==(const RuleTimeRange&) const = default;
};

struct RuleDraftLabel {
    Uuid id;
    std::string accountId;
    std::string labelId;
    std::string name;
    std::optional<std::string> colorHex;

    RuleDraftLabel(std::string accountId, std::string labelId, std::string name,
                   std::optional<std::string> colorHex = std::nullopt, Uuid id = Uuid::random());
    // From a stored label, shown by `name` or else by the label's own name.
    static RuleDraftLabel from(const LabelRecord& label, std::optional<std::string> name = std::nullopt);

    bool refers(const LabelRecord& label) const;

    bool operator==(const RuleDraftLabel&) const = default;
};

struct RuleDraftItem;

struct RuleDraftGroup {
    RuleOperator op = RuleOperator::Or;
    std::vector<RuleDraftItem> items;

    bool operator==(const RuleDraftGroup&) const;
};

// One row: a condition, a nested group, or a placeholder without a condition yet.
struct RuleDraftItem {
    struct Empty {
        bool operator==(const Empty&) const = default;
    };
    using Node = std::variant<RuleDraftLabel, RuleTimeRange, RuleDraftGroup, Empty>;

    Uuid id;
    Node node;

    explicit RuleDraftItem(Node node, Uuid id = Uuid::random());

    bool isGroup() const { return std::holds_alternative<RuleDraftGroup>(node); }
    RuleDraftGroup* group() { return std::get_if<RuleDraftGroup>(&node); }
    const RuleDraftGroup* group() const { return std::get_if<RuleDraftGroup>(&node); }

    // Whether this item is `itemId` or holds it at any depth.
    bool contains(const Uuid& itemId) const;

    bool operator==(const RuleDraftItem&) const = default;
};

// The tree form of a rule that the editors change; a value, copied on assignment.
struct RuleDraft {
    // Where an item lies: the id of the item holding its group (none for the root) and its index.
    struct Location {
        std::optional<Uuid> group;
        std::size_t index = 0;
        bool operator==(const Location&) const = default;
    };

    RuleDraftGroup root;

    RuleDraft() = default;
    explicit RuleDraft(RuleDraftGroup root) : root(std::move(root)) {}

    // None when the tokens do not form a rule; no tokens give an empty `or` root.
    static std::optional<RuleDraft> parse(const std::vector<RuleToken>& tokens,
                                          const TimeZoneName& zone = {});
    // An `or` root with one row per label.
    static RuleDraft fromLabels(const std::vector<RuleDraftLabel>& labels);

    std::vector<RuleToken> tokens() const;
    std::vector<RuleDraftLabel> allLabels() const;
    bool isEmpty() const;

    // Editing. Groups are named by the id of the item holding them; none names the root.
    Uuid add(RuleDraftItem::Node node, RuleOperator joinedBy,
             const std::optional<Uuid>& inGroup = std::nullopt);
    Uuid addGroup(const std::optional<Uuid>& inGroup = std::nullopt);
    void setOperator(RuleOperator op, const std::optional<Uuid>& ofGroup = std::nullopt);
    void setNode(RuleDraftItem::Node node, const Uuid& itemId);
    void remove(const Uuid& itemId);
    void normalize();
    void move(const Uuid& itemId, const std::optional<Uuid>& toGroup, std::int64_t index, bool normalizing);
    bool canGroup(const Uuid& dragged, const Uuid& target) const;
    std::optional<Uuid> group(const Uuid& dragged, const Uuid& target, bool normalizing);
    void unwrapGroup(const Uuid& itemId);
    std::optional<RuleDraftItem> item(const Uuid& itemId) const;
    std::optional<Location> location(const Uuid& itemId) const;

    bool operator==(const RuleDraft&) const = default;
};

} // namespace corvane
