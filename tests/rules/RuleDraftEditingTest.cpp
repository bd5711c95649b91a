/*
 * Edits rule drafts in place and compares the resulting trees in text form. Each test hands
 * runCases a table of before and after texts: the notation builds a draft and remembers its ids
 * under short names, the edit looks those names up and changes the draft, and the result is
 * rendered for comparison. Rendered text leaves ids out, so checks beside the tables cover what it
 * can't show: which ids survive, which are returned and where a row sits.
 */
#include "core/rules/RuleDraft.h"
#include "tests/rules/DraftNotation.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvane {
namespace {

using ruletest::DraftNotation;

// In the texts, "_" is a row without a condition, "@3" the range of the last 3 days, and "G="
// before a group or a letter after "_" gives the row a name for looking up its id. Labels are
// found by their own name.
struct EditCase {
    const char* name;
    const char* before;
    // Gets the notation as well as the draft, because the ids an edit needs exist only once the
    // text has been built.
    std::function<void(RuleDraft&, const DraftNotation&)> edit;
    const char* after;
};

// Uses the name as label id too, so that an added row renders just like one built from text.
RuleDraftItem::Node labelNode(const std::string& name) {
    return RuleDraftLabel("acc", name, name);
}

void runCases(const std::vector<EditCase>& cases) {
    for (const auto& c : cases) {
        // A new notation for each case, so that a name such as G can't refer to a row of an
        // earlier draft. It has to build the draft before the edit asks it for ids.
        DraftNotation notation;
        RuleDraft draft = notation.build(c.before);
        c.edit(draft, notation);
        EXPECT_EQ(DraftNotation::render(draft), c.after) << c.name << ": " << c.before;
    }
}

// Without a group id, add works at the end of the root. A root of at most one row takes over the
// given operator, and a matching operator appends. Another operator pairs the last row with the
// new one: and[A, B] plus C by Or gives and[A, or[B, C]]. If the last row is already a group of
// that operator, the new row joins it.
TEST(RuleDraftEditing, AddAndAddGroup) {
    const auto And = RuleOperator::And;
    const auto Or = RuleOperator::Or;
    // The edits capture And and Or by reference, which holds because runCases calls them before it
    // returns.
    runCases({
        {"and into empty root", "or[]", [&](auto& d, auto&) { d.add(labelNode("A"), And); }, "and[A]"},
        {"or into one-row root", "and[A]", [&](auto& d, auto&) { d.add(labelNode("B"), Or); }, "or[A, B]"},
        {"same operator appends", "and[A, B]", [&](auto& d, auto&) { d.add(labelNode("C"), And); },
         "and[A, B, C]"},
        {"other operator nests", "and[A, B]", [&](auto& d, auto&) { d.add(labelNode("C"), Or); },
         "and[A, or[B, C]]"},
        {"joins the last group", "and[A, or[B, C]]", [&](auto& d, auto&) { d.add(labelNode("D"), Or); },
         "and[A, or[B, C, D]]"},
        {"back to the group's operator", "and[A, or[B, C, D]]",
         [&](auto& d, auto&) { d.add(labelNode("E"), And); }, "and[A, or[B, C, D], E]"},
        {"into a named group", "or[A, G=and[B, C]]",
         [&](auto& d, auto& n) { d.add(RuleDraftItem::Empty{}, And, n.id("G")); }, "or[A, and[B, C, _]]"},
        {"a label row is no group", "or[A, B]",
         [&](auto& d, auto& n) { d.add(labelNode("C"), And, n.id("A")); }, "or[A, B]"},
        {"group of the opposite operator", "and[A]", [&](auto& d, auto&) { d.addGroup(); }, "and[A, or[_]]"},
        {"group inside a group", "or[A, G=and[B, C]]", [&](auto& d, auto& n) { d.addGroup(n.id("G")); },
         "or[A, and[B, C, or[_]]]"},
        {"added group normalised away", "and[A, B]",
         [&](auto& d, auto&) {
             // Leaves and[A, B, or[_]]. Normalising then puts the group's single row in its place;
             // a placeholder counts as a row, so it stays as "_".
             d.addGroup();
             d.normalize();
         },
         "and[A, B, _]"},
    });
    // Ids come back even when nothing was added.
    DraftNotation notation;
    RuleDraft draft = notation.build("or[A]");
    // Equality of drafts includes ids, so comparing with this copy also shows that no row was
    // rebuilt.
    const RuleDraft before = draft;
    const Uuid id = draft.add(labelNode("B"), RuleOperator::Or, Uuid::random());
    EXPECT_EQ(draft, before);
    // The random group id matches nothing, so the returned id names no row. Callers have to look
    // it up before relying on it.
    EXPECT_FALSE(draft.item(id));
    // A is a label and can't hold a group, so this too changes nothing and still returns a new id.
    const Uuid placeholder = draft.addGroup(notation.id("A"));
    EXPECT_EQ(draft, before);
    EXPECT_NE(placeholder, id);
    // The new row's id names it.
    const Uuid added = draft.add(labelNode("C"), RuleOperator::Or);
    EXPECT_EQ(DraftNotation::render(*draft.item(added)), "C");
}

// Normalising works from the inside out: empty groups vanish and a group of one row gives way to
// that row, so and[or[and[A]], B] becomes and[A, B]. A root left with a single group takes over
// its rows and operator. Groups of two or more rows stay, even under the same operator, which
// parsing would merge.
TEST(RuleDraftEditing, SetOperatorSetNodeRemoveNormalize) {
    runCases({
        {"root operator", "or[A, B]", [](auto& d, auto&) { d.setOperator(RuleOperator::And); }, "and[A, B]"},
        {"group operator", "or[A, G=or[B, C]]",
         [](auto& d, auto& n) { d.setOperator(RuleOperator::And, n.id("G")); }, "or[A, and[B, C]]"},
        {"row condition", "or[A, and[B, _p]]", [](auto& d, auto& n) { d.setNode(labelNode("X"), n.id("p")); },
         "or[A, and[B, X]]"},
        {"group replaced by a condition", "or[A, G=and[B, C]]",
         [](auto& d, auto& n) { d.setNode(RuleTimeRange{RuleTimeRange::LastDays{3}}, n.id("G")); },
         "or[A, @3]"},
        {"one of a pair", "or[A, and[B, C], D]", [](auto& d, auto& n) { d.remove(n.id("B")); },
         "or[A, C, D]"},
        {"both of a pair", "or[A, and[B, C], D]",
         [](auto& d, auto& n) {
             // The first removal already normalises, giving or[A, C, D]. C keeps its id when it
             // moves up, so the second removal still finds it.
             d.remove(n.id("B"));
             d.remove(n.id("C"));
         },
         "or[A, D]"},
        {"group moves up into the root", "or[A, and[B, C]]", [](auto& d, auto& n) { d.remove(n.id("A")); },
         "and[B, C]"},
        {"unknown id still normalises", "and[A, or[B], or[]]",
         [](auto& d, auto&) { d.remove(Uuid::random()); }, "and[A, B]"},
        {"placeholders stay", "or[_, and[_]]", [](auto& d, auto&) { d.normalize(); }, "or[_, _]"},
        {"same-operator nesting kept", "or[A, or[B, C]]", [](auto& d, auto&) { d.normalize(); },
         "or[A, or[B, C]]"},
        {"deep collapse", "and[or[and[A]], B]", [](auto& d, auto&) { d.normalize(); }, "and[A, B]"},
        {"root keeps its operator", "and[A, or[]]", [](auto& d, auto&) { d.normalize(); }, "and[A]"},
    });
    // A group's one remaining row takes the group's place with its own id.
    DraftNotation notation;
    RuleDraft draft = notation.build("or[A, G=and[B, C]]");
    draft.remove(notation.id("B"));
    // A location is the id of the holding group, nullopt for the root, and the index in it. C now
    // has index 1, where G stood.
    EXPECT_EQ(draft.location(notation.id("C")), (RuleDraft::Location{std::nullopt, 1}));
    EXPECT_FALSE(draft.item(notation.id("G")));
}

// The target index counts rows as they are before the move. Within one group, taking a row out
// shifts the later ones, so a move down lands one lower: B at 1 in [a, B, c, d, e] sent to 3
// leaves [a, c, d, e] and goes in at 2, before d. That is why both 1 and 2 leave B where it is.
TEST(RuleDraftEditing, Move) {
    auto moveB = [](std::int64_t index) {
        // The false turns tidying off, so a root or group left with one row stays visible in the
        // result. The index is copied, since this function returns before the edit runs.
        return [index](RuleDraft& d, const DraftNotation& n) { d.move(n.id("B"), n.id("G"), index, false); };
    };
    // Indexes out of range are clamped to the first or last place. A move into the row itself or a
    // group inside it would cut the branch off from the root, so it is refused; so are label rows
    // as targets and unknown ids.
    runCases({
        {"to 3 lands before d", "or[X, G=and[a, B, c, d, e]]", moveB(3), "or[X, and[a, c, B, d, e]]"},
        {"to 1 stays", "or[X, G=and[a, B, c, d, e]]", moveB(1), "or[X, and[a, B, c, d, e]]"},
        {"to 2 stays", "or[X, G=and[a, B, c, d, e]]", moveB(2), "or[X, and[a, B, c, d, e]]"},
        {"to 5 appends", "or[X, G=and[a, B, c, d, e]]", moveB(5), "or[X, and[a, c, d, e, B]]"},
        {"negative goes first", "or[X, G=and[a, B, c]]", moveB(-5), "or[X, and[B, a, c]]"},
        {"past the end appends", "or[X, G=and[a, B, c]]", moveB(99), "or[X, and[a, c, B]]"},
        {"into another group", "or[B, G=and[a, c]]", moveB(1), "or[and[a, B, c]]"},
        {"into itself", "or[X, B=and[a, H=or[c, d]]]",
         [](auto& d, auto& n) { d.move(n.id("B"), n.id("H"), 0, false); }, "or[X, and[a, or[c, d]]]"},
        {"into itself directly", "or[X, B=and[a, c]]",
         [](auto& d, auto& n) { d.move(n.id("B"), n.id("B"), 0, false); }, "or[X, and[a, c]]"},
        {"into a label row", "or[X, B, a]", [](auto& d, auto& n) { d.move(n.id("B"), n.id("a"), 0, false); },
         "or[X, B, a]"},
        {"to an unknown group", "or[X, B]",
         [](auto& d, auto&) { d.move(Uuid::random(), std::nullopt, 0, false); }, "or[X, B]"},
        {"out to the root, no tidy", "or[X, G=and[a, B]]",
         [](auto& d, auto& n) { d.move(n.id("B"), std::nullopt, 0, false); }, "or[B, X, and[a]]"},
        {"out to the root, tidied", "or[X, G=and[a, B]]",
         [](auto& d, auto& n) { d.move(n.id("B"), std::nullopt, 0, true); }, "or[B, X, a]"},
        {"a group to the root", "or[X, G=and[a, H=or[c, d]]]",
         [](auto& d, auto& n) { d.move(n.id("H"), std::nullopt, 1, false); }, "or[X, or[c, d], and[a]]"},
    });
}

// Grouping needs two different rows that aren't groups, with the target directly in the root, and
// it must leave the root more than the new group. In or[A, and[B]], dragging B onto A empties the
// inner group and leaves nothing beside the pair, so it is refused; a third root row C makes it
// possible.
TEST(RuleDraftEditing, CanGroupAndGroup) {
    struct Case {
        const char* draft;
        // Order matters: in or[A, and[B, C]], B may go onto A, but A may not go onto B.
        const char* dragged;
        const char* target;
        bool allowed;
    };
    const std::vector<Case> cases{
        {"or[A, B]", "A", "B", false},
        {"or[A, B, C]", "A", "B", true},
        {"or[A, B, C]", "A", "A", false},
        {"or[A, and[B, C]]", "A", "B", false}, // target inside a group
        {"or[A, and[B, C]]", "B", "A", true},  // from a group of two
        {"or[A, and[B]]", "B", "A", false},    // from a group of one, root of two
        {"or[A, and[B], C]", "B", "A", true},  // from a group of one, root of three
        {"or[A, G=and[B, C], D]", "G", "A", false},
        {"or[A, G=and[B, C], D]", "A", "G", false},
    };
    for (const auto& c : cases) {
        DraftNotation notation;
        const RuleDraft draft = notation.build(c.draft);
        EXPECT_EQ(draft.canGroup(notation.id(c.dragged), notation.id(c.target)), c.allowed)
            << c.draft << " " << c.dragged << " onto " << c.target;
    }
    // Unknown ids give a plain refusal, even in an empty draft.
    EXPECT_FALSE(DraftNotation().build("or[]").canGroup(Uuid::random(), Uuid::random()));

    // The new group takes the target's place, holds the target first and the dragged row second,
    // and uses the opposite of the root's operator. Without tidying, the group that B came from
    // stays behind as or[C].
    runCases({
        {"group in the root", "or[A, B, C]",
         [](auto& d, auto& n) { EXPECT_TRUE(d.group(n.id("C"), n.id("A"), false)); }, "or[and[A, C], B]"},
        {"group out of a group", "and[A, or[B, C]]",
         [](auto& d, auto& n) { d.group(n.id("B"), n.id("A"), false); }, "and[or[A, B], or[C]]"},
        {"group then tidy", "and[A, or[B, C]]", [](auto& d, auto& n) { d.group(n.id("B"), n.id("A"), true); },
         "and[or[A, B], C]"},
        {"refused", "or[A, B]", [](auto& d, auto& n) { EXPECT_FALSE(d.group(n.id("A"), n.id("B"), true)); },
         "or[A, B]"},
    });
    DraftNotation notation;
    RuleDraft draft = notation.build("or[A, B, C]");
    const auto made = draft.group(notation.id("B"), notation.id("C"), false);
    ASSERT_TRUE(made);
    // Taking B out of index 1 moves C up from 2 to 1, so the new group stands at 1. B comes after
    // its target, at index 1 inside.
    EXPECT_EQ(draft.location(*made), (RuleDraft::Location{std::nullopt, 1}));
    EXPECT_EQ(draft.location(notation.id("B")), (RuleDraft::Location{*made, 1}));
}

// Unwrapping acts on a group that stands in the root and holds a single row. Larger groups, nested
// groups and label rows are left as they are.
TEST(RuleDraftEditing, UnwrapAndLookups) {
    runCases({
        {"one-row root group", "or[A, G=and[B]]", [](auto& d, auto& n) { d.unwrapGroup(n.id("G")); },
         "or[A, B]"},
        {"two-row group", "or[A, G=and[B, C]]", [](auto& d, auto& n) { d.unwrapGroup(n.id("G")); },
         "or[A, and[B, C]]"},
        {"nested group", "or[A, and[B, H=or[C]]]", [](auto& d, auto& n) { d.unwrapGroup(n.id("H")); },
         "or[A, and[B, or[C]]]"},
        {"label row", "or[A]", [](auto& d, auto& n) { d.unwrapGroup(n.id("A")); }, "or[A]"},
    });
    DraftNotation notation;
    const RuleDraft draft = notation.build("or[A, G=and[B, H=or[C, D]]]");
    EXPECT_EQ(draft.location(notation.id("A")), (RuleDraft::Location{std::nullopt, 0}));
    // A location names the nearest group, here H and not the outer G.
    EXPECT_EQ(draft.location(notation.id("D")), (RuleDraft::Location{notation.id("H"), 1}));
    // No location at all means an unknown id, which differs from a location whose group is
    // nullopt: that one is in the root.
    EXPECT_EQ(draft.location(Uuid::random()), std::nullopt);
    EXPECT_EQ(DraftNotation::render(*draft.item(notation.id("H"))), "or[C, D]");
    // Looks down through all levels: D is in G by way of H. B stands beside H, so H doesn't
    // contain it.
    EXPECT_TRUE(draft.item(notation.id("G"))->contains(notation.id("D")));
    EXPECT_FALSE(draft.item(notation.id("H"))->contains(notation.id("B")));
    EXPECT_TRUE(draft.item(notation.id("G"))->isGroup());
    EXPECT_FALSE(draft.item(notation.id("A"))->isGroup());
}

} // namespace
} // namespace corvane
