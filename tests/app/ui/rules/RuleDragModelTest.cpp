/*
 * Checks how dragging a condition or group by its handle rearranges a rule draft. Drafts are
 * written and compared as short text such as "and[A, B]". Layout plays the part of the views:
 * whenever the model changes its working draft, the fixture's observer writes new rectangles into
 * the model, and the next pointer position is judged against those. Time moves only when a test
 * advances the manual scheduler, so the gate after a move and the dwell that forms a group can be
 * stopped at an exact moment. A test lays out a draft, starts a drag, moves the item's centre,
 * lets timers run and then commits or resets.
 */
#include "app/ui/rules/RuleDragModel.h"

#include "tests/app/ui/rules/ManualScheduler.h"
#include "tests/rules/DraftNotation.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using ruletest::DraftNotation;

constexpr double rowHeight = 36;
constexpr double headerHeight = 34;
// Handles are 24 wide, so an unindented one spans 370 to 394 inside a card 400 wide.
constexpr double handleX = 370;

// Lays a draft out as the editor does, in round numbers: one card of rows (1 px dividers) when
// the top level has no group, else a column of cards 12 px apart; group cards have a header.
class Layout {
public:
    explicit Layout(RuleDragModel& model) : model_(model) {}

    // Clears everything first, so items that left the draft keep no rectangle that could still be
    // hit.
    void apply(const RuleDraft& draft) {
        model_.frames.clear();
        model_.handles.clear();
        model_.surfaces.clear();
        const bool column = std::any_of(draft.root.items.begin(), draft.root.items.end(),
                                        [](const auto& item) { return item.isGroup(); });
        double y = 0;
        for (const auto& item : draft.root.items) {
            // Three plain conditions start at 0, 37 and 74, with centres at 18, 55 and 92. In
            // or[A, G=and[B, C], D] the items start at 0, 48 and 167.
            y = place(item, 0, y) + (column ? 12 : 1);
        }
    }

private:
    // Returns the bottom of the placed item.
    double place(const RuleDraftItem& item, double x, double y) {
        // Conditions are the simple case: a row of fixed height with its handle centred, 6 px from
        // top and bottom. A group grows with its items and calls this method again for each of
        // them.
        const auto* group = item.group();
        if (!group) {
            model_.frames[item.id] = {x, y, 400 - 2 * x, rowHeight};
            model_.handles[item.id] = {handleX - x, y + 6, 24, 24};
            model_.surfaces[item.id] = {150, y, 200 - x, rowHeight};
            return y + rowHeight;
        }
        model_.handles[item.id] = {handleX - x, y + 5, 24, 24};
        // A group's surface covers its header alone, so that the surfaces of its rows do not
        // overlap it.
        model_.surfaces[item.id] = {100, y, 240 - x, headerHeight};
        double bottom = y + headerHeight;
        for (std::size_t i = 0; i < group->items.size(); ++i) {
            const bool nested = group->items[i].isGroup();
            // Rows are parted by 1 px; a nested group is also inset by 8 px with 8 px above and
            // below. For G=and[B, H=or[C, D]] at 48, the header ends at 82 and B at 118, H takes
            // 127 to 234, and G ends at 242.
            bottom =
                place(group->items[i], x + (nested ? 8 : 0), bottom + (i > 0 ? 1 : 0) + (nested ? 8 : 0)) +
                (nested ? 8 : 0);
        }
        // Written last, since the height is known only once the items have been placed.
        model_.frames[item.id] = {x, y, 400 - 2 * x, bottom - y};
        return bottom;
    }

    RuleDragModel& model_;
};

class RuleDragModelTest : public ::testing::Test {
public:
    // The views report their new rectangles as soon as the live draft changes.
    RuleDragModelTest() {
        model.setObserver([this](const RuleDragModel::Change& change) {
            // A reset also clears the working draft, so there may be none to lay out. The old
            // rectangles then stay until the next use().
            if ((change.fields & RuleDragModel::Working) && model.working()) {
                layout.apply(*model.working());
            }
        });
    }

    // Builds the draft and gives the names in the text their ids, so names.id(), grip() and midY()
    // work only after this call. It does not end a running drag; call reset() first for that.
    void use(const std::string& text) {
        draft = names.build(text);
        layout.apply(draft);
    }

    // The point in the middle of an item's handle, where a press starts its drag.
    RulePoint grip(const std::string& name) const {
        const RuleRect& handle = model.handles.at(names.id(name));
        return {handle.x + 12, handle.midY()};
    }

    // Presses on the item's handle and moves the pointer so the item's centre is at `centreY`.
    void startDrag(const std::string& name) {
        start = grip(name);
        // Zero for a condition, whose handle is level with its centre. For a group the handle sits
        // in the header: a card from 48 to 155 has its centre at 101.5 and its handle at 65, which
        // gives -36.5.
        centreOffset = start.y - model.frames.at(names.id(name)).midY();
        model.dragChanged(draft, start, start);
        ASSERT_EQ(model.dragging(), names.id(name));
    }
    // Passes the same start each time, because that is how the model knows the change belongs to
    // the running gesture.
    void moveCentreTo(double centreY) { model.dragChanged(draft, {start.x, centreY + centreOffset}, start); }
    // The default of 300 ms outlasts both the 0.22 s gate and the dwell.
    void settle(Clock::Duration duration = 300ms) { scheduler.advance(duration); }
    // Falls back to the untouched draft while there is no working copy.
    std::string shown() const { return DraftNotation::render(model.working() ? *model.working() : draft); }
    // Reads the current rectangles, so the same name can give another value after a move.
    double midY(const std::string& name) const { return model.frames.at(names.id(name)).midY(); }

    // The order of these members matters: the scheduler takes the clock, the model takes both, and
    // the layout takes the model.
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    RuleDragModel model{clock, scheduler};
    Layout layout{model};
    DraftNotation names;
    RuleDraft draft;
    RulePoint start;
    double centreOffset = 0;
};

// Each case presses once on and[A, B, C] and names the item that should be dragged, if any.
// Together they fix the order of precedence and the 6 px by which handles are grown.
TEST_F(RuleDragModelTest, HitTestTakesGrownHandlesThenTheHoveredHandleThenSurfaces) {
    struct Case {
        const char* name;
        // Computed from the laid out model, so a case can give its point relative to a handle or
        // row.
        std::function<RulePoint(RuleDragModelTest&)> press;
        std::function<void(RuleDragModel&, const DraftNotation&)> prepare;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"on a handle", [](auto& t) { return t.grip("B"); }, {}, "B"},
        {"5 px left of a handle", [](auto& t) { return RulePoint{handleX - 5, t.midY("C")}; }, {}, "C"},
        {"6 px below a handle, edge included",
         [](auto& t) {
             // A's handle ends at 30, so this is 36. B's handle starts at 43 and, grown by 6, at
             // 37, so only A can be hit.
             const auto& h = t.model.handles.at(t.names.id("A"));
             return RulePoint{h.x + 12, h.maxY() + 6};
         },
         {},
         "A"},
        {"7 px from every handle, outside every surface",
         [](auto& t) { return RulePoint{handleX + 24 + 7, t.midY("A")}; },
         {},
         std::nullopt},
        {"hovered handle wins over a press elsewhere", [](auto& t) { return RulePoint{20, t.midY("A")}; },
         [](auto& m, const auto& n) { m.hoveredHandle = n.id("C"); }, "C"},
        {"hovered handle beats a surface", [](auto& t) { return RulePoint{200, t.midY("A")}; },
         [](auto& m, const auto& n) { m.hoveredHandle = n.id("C"); }, "C"},
        {"a handle beats the hovered handle", [](auto& t) { return t.grip("A"); },
         [](auto& m, const auto& n) { m.hoveredHandle = n.id("C"); }, "A"},
        {"on a row's surface", [](auto& t) { return RulePoint{200, t.midY("B")}; }, {}, "B"},
        {"a surface of zero width", [](auto&) { return RulePoint{150, 50}; },
         [](auto& m, const auto& n) {
             // Leaves B's surface alone, with no width. The press at 150 lies exactly on its left
             // edge and within its height, yet must not count.
             m.surfaces.clear();
             m.surfaces[n.id("B")] = {150, 37, 0, 36};
         },
         std::nullopt},
        {"a handle of an item no longer in the draft", [](auto&) { return RulePoint{handleX + 12, 200}; },
         [](auto& m, const auto&) { m.handles[Uuid::random()] = {handleX, 190, 24, 24}; }, std::nullopt},
        {"a stale hovered handle", [](auto& t) { return RulePoint{20, t.midY("A")}; },
         [](auto& m, const auto&) { m.hoveredHandle = Uuid::random(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        // Cleared separately, so a hovered handle set by one case cannot decide the next one.
        model.hoveredHandle.reset();
        use("and[A, B, C]");
        // Cases without a preparation hold an empty function, and calling that would throw.
        if (c.prepare) {
            c.prepare(model, names);
        }
        const RulePoint press = c.press(*this);
        model.dragChanged(draft, press, press);
        if (c.expected) {
            EXPECT_EQ(model.dragging(), names.id(*c.expected));
        } else {
            EXPECT_EQ(model.dragging(), std::nullopt);
        }
    }
}

// The item is decided by where the gesture started. A pointer that later passes over B's handle
// must not pick B up halfway.
TEST_F(RuleDragModelTest, AMissStoresNothingForTheWholeGesture) {
    use("and[A, B, C]");
    int published = 0;
    model.setObserver([&](const auto&) { ++published; });
    // At x = 410 this is 16 px right of the handles and well past the surfaces.
    const RulePoint nowhere{handleX + 40, 5};
    model.dragChanged(draft, nowhere, nowhere);
    model.dragChanged(draft, grip("B"), nowhere); // later changes of the gesture keep its start
    EXPECT_EQ(model.dragging(), std::nullopt);
    EXPECT_EQ(model.working(), std::nullopt);
    EXPECT_EQ(model.location(), RulePoint{});
    EXPECT_EQ(model.commit(), std::nullopt);
    EXPECT_EQ(published, 0);
}

// A drag keeps the point where the item was grabbed, the item's size and the draft as it was. The
// container height at that time becomes a minimum that can rise until the reset.
TEST_F(RuleDragModelTest, StartingADragTakesTheGrabOffsetAndLocksTheHeight) {
    use("and[A, B, C]");
    model.containerHeightChanged(120);
    const RulePoint press{handleX + 2, midY("B") + 4};
    model.dragChanged(draft, press, press);
    // Measured from the row's top left corner: the press is at 59 and B starts at 37, so 22, which
    // is 18 + 4.
    EXPECT_EQ(model.grabOffset(), (RuleSize{handleX + 2, rowHeight / 2 + 4}));
    EXPECT_EQ(model.draggedSize(), (RuleSize{400, rowHeight}));
    EXPECT_EQ(model.original(), draft);
    EXPECT_EQ(model.lockedMinHeight(), 120);

    model.containerHeightChanged(100);
    EXPECT_EQ(model.lockedMinHeight(), 120) << "the editor may not shrink during a drag";
    model.containerHeightChanged(160);
    EXPECT_EQ(model.lockedMinHeight(), 160) << "but it may grow";

    model.reset();
    EXPECT_EQ(model.lockedMinHeight(), std::nullopt);
    EXPECT_EQ(model.dragging(), std::nullopt);
    EXPECT_EQ(model.grabOffset(), RuleSize{});
    EXPECT_EQ(model.location(), (RulePoint{handleX + 2, midY("B") + 4})) << "the last location stays";
    // Without a drag a reported height locks nothing.
    model.containerHeightChanged(200);
    EXPECT_EQ(model.lockedMinHeight(), std::nullopt);
}

// With two rows, each swap puts the other row straight back under the pointer, so a slight
// movement could make them flip to and fro. The gate holds the second swap back for a moment.
TEST_F(RuleDragModelTest, WithTwoConditionsTheGateDelaysASecondCrossingUntilTheSettle) {
    use("and[A, B]");
    startDrag("A");
    // B's centre is at 55, so 56 is just past it.
    moveCentreTo(midY("B") + 1);
    EXPECT_EQ(shown(), "and[B, A]");
    // Back above B within 0.22 s of the move: nothing happens yet.
    scheduler.advance(100ms);
    // B is now the upper row with its centre at 18, so 5 asks for the swap back, but only 100 ms
    // have passed.
    moveCentreTo(5);
    EXPECT_EQ(shown(), "and[B, A]");
    // The settle re-run puts it right although the pointer no longer moves.
    settle(200ms);
    EXPECT_EQ(shown(), "and[A, B]");
    EXPECT_EQ(model.commit(), std::nullopt) << "back where it began";
}

TEST_F(RuleDragModelTest, ADragEndingWhereItBeganMakesNoEdit) {
    use("and[A, B, C]");
    startDrag("C");
    // From 92 up to 82 the centre is still below B, which ends at 73, so no row is crossed.
    moveCentreTo(midY("C") - 10);
    moveCentreTo(midY("C"));
    settle();
    EXPECT_EQ(model.commit(), std::nullopt);
}

TEST_F(RuleDragModelTest, MovingAConditionAcrossTheTopLevel) {
    use("and[A, B, C]");
    startDrag("C");
    // Above A's middle band, so no dwell on A: C passes both.
    moveCentreTo(2);
    EXPECT_EQ(shown(), "and[C, A, B]");
    const auto edit = model.commit();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->actionName, "Move Condition");
    EXPECT_EQ(DraftNotation::render(edit->draft), "and[C, A, B]");
}

// After a move, neither another move nor a dwell may begin until the gate has passed. Otherwise
// the rows that have just shifted could start a group the user did not aim for.
TEST_F(RuleDragModelTest, TheGateBlocksDwellsToo) {
    use("and[A, B, C, D]");
    startDrag("D");
    // C spans 74 to 110 with its centre at 92, so this is 106.
    moveCentreTo(midY("C") + 14); // below C's band and its middle: D stays
    EXPECT_EQ(shown(), "and[A, B, C, D]");
    moveCentreTo(midY("B") + 16); // between the bands of B and C: a move
    EXPECT_EQ(shown(), "and[A, B, D, C]");
    moveCentreTo(midY("A")); // middle of A, within the gate
    EXPECT_EQ(model.groupTarget(), std::nullopt);
    EXPECT_EQ(shown(), "and[A, B, D, C]");
    // 250 ms is past the 0.22 s gate but too short for the new dwell to finish as well, so A is
    // still the target and no group exists yet.
    settle(250ms); // the settle re-run evaluates the resting pointer
    EXPECT_EQ(model.groupTarget(), names.id("A"));
}

// The two waits lie on either side of the dwell delay. Released early or late, the result is the
// same group, with the target first and the dragged item after it.
TEST_F(RuleDragModelTest, ADwellThenReleaseCreatesAGroupOfTheOppositeOperator) {
    for (const auto wait : {50ms, 200ms}) {
        SCOPED_TRACE(wait.count());
        model.reset();
        use("and[A, B, C]");
        startDrag("A");
        moveCentreTo(midY("B"));
        EXPECT_EQ(model.groupTarget(), names.id("B"));
        EXPECT_EQ(shown(), "and[A, B, C]") << "no move while dwelling";
        settle(wait);
        // Once the dwell is over, the group is part of the working draft and nothing is targeted
        // any longer.
        if (wait > RuleDragModel::dwellDelay) {
            EXPECT_EQ(model.groupTarget(), std::nullopt);
            EXPECT_EQ(shown(), "and[or[B, A], C]");
            EXPECT_TRUE(model.provisionalGroupId());
        }
        // With the 50 ms wait the target is still pending, so the commit itself has to form the
        // group.
        const auto edit = model.commit();
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->actionName, "Create Group");
        EXPECT_EQ(DraftNotation::render(edit->draft), "and[or[B, A], C]");
    }
}

TEST_F(RuleDragModelTest, LeavingABandCancelsTheDwell) {
    use("or[A, B, C]");
    startDrag("A");
    moveCentreTo(midY("B"));
    EXPECT_EQ(model.groupTarget(), names.id("B"));
    // A's own place is outside B's band, which drops the target before its timer runs out.
    moveCentreTo(midY("A"));
    EXPECT_EQ(model.groupTarget(), std::nullopt);
    settle();
    EXPECT_EQ(shown(), "or[A, B, C]") << "the cancelled dwell formed no group";
}

TEST_F(RuleDragModelTest, LeavingTheProvisionalGroupUnwrapsIt) {
    use("and[A, B, C]");
    startDrag("A");
    moveCentreTo(midY("B"));
    settle(150ms);
    ASSERT_EQ(shown(), "and[or[B, A], C]");
    // A copy, since the layout rewrites the frames after each change. It spans 0 to 107 and stays
    // right below, as swapping the two rows does not alter the card's size.
    const RuleRect group = model.frames.at(*model.provisionalGroupId());
    // Inside the card it stays, up to 2 px from the edge.
    moveCentreTo(group.minY() + 3);
    settle();
    EXPECT_EQ(shown(), "and[or[A, B], C]");
    // Lets the gate of the swap pass, so that leaving the card takes effect at once.
    settle();
    moveCentreTo(group.minY() + 1);
    EXPECT_EQ(shown(), "and[A, B, C]");
    EXPECT_EQ(model.provisionalGroupId(), std::nullopt);
    settle();
    EXPECT_EQ(model.commit(), std::nullopt) << "formed and dissolved: the rule is as it was";
}

// The first group must dissolve as the second forms: with A gone it would hold B alone, so B
// returns to the top level.
TEST_F(RuleDragModelTest, ADwellFromAProvisionalGroupMovesIntoTheNewGroup) {
    use("and[A, B, C, D]");
    startDrag("A");
    moveCentreTo(midY("B"));
    // Long enough for the dwell and for the gate that follows the forming of the group.
    settle(1s);
    ASSERT_TRUE(model.provisionalGroupId());
    // Looked up after the group has formed, when D has moved down to make room for the card.
    moveCentreTo(midY("D"));
    EXPECT_EQ(model.groupTarget(), names.id("D"));
    settle(150ms);
    EXPECT_EQ(shown(), "and[B, C, or[D, A]]");
    const auto edit = model.commit();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->actionName, "Create Group");
}

// The two depths differ so that an item resting near the edge does not jump in and out of the
// group.
TEST_F(RuleDragModelTest, EnteringAGroupNeedsTheCentreDeeperThanStayingInIt) {
    use("or[A, G=and[B, C], D]");
    const RuleRect card = model.frames.at(names.id("G"));
    startDrag("A");
    // The card starts at 48, so this puts the centre at 66; one pixel more is enough to enter.
    moveCentreTo(card.minY() + 18);
    settle();
    EXPECT_EQ(shown(), "or[A, and[B, C], D]") << "18 px into the card is not inside";
    const RuleRect moved = model.frames.at(names.id("G"));
    moveCentreTo(moved.minY() + 19);
    settle();
    EXPECT_EQ(shown(), "or[and[A, B, C], D]");
    // With A inside, the card is the first item and starts at 0, so its rectangle must be read
    // again.
    const RuleRect inside = model.frames.at(names.id("G"));
    moveCentreTo(inside.minY() + 16); // staying takes only 15.3
    settle();
    EXPECT_EQ(shown(), "or[and[A, B, C], D]");
    const auto edit = model.commit();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->actionName, "Move Condition");
}

// A group may change places at the top level, but it neither enters another group nor forms one by
// dwelling.
TEST_F(RuleDragModelTest, GroupsMoveWithinTheTopLevelOnly) {
    use("or[A, G=and[B, C], D]");
    startDrag("G");
    moveCentreTo(2);
    EXPECT_EQ(shown(), "or[and[B, C], A, D]");
    EXPECT_EQ(model.groupTarget(), std::nullopt);
    const auto edit = model.commit();
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->actionName, "Move Group");

    model.reset();
    use("or[A, G=and[B, H=or[C, D]], E]");
    startDrag("H");
    // The centre does not move at all: the first change after the press is enough to lift H out of
    // G.
    moveCentreTo(midY("H"));
    EXPECT_EQ(shown(), "or[A, and[B], or[C, D], E]") << "a nested group comes to the top level at once";
    const auto lifted = model.commit();
    ASSERT_TRUE(lifted);
    // While dragging, and[B] keeps its card although one condition is left. The commit replaces
    // such a group with its only item.
    EXPECT_EQ(DraftNotation::render(lifted->draft), "or[A, B, or[C, D], E]") << "the commit normalises";
    EXPECT_EQ(lifted->actionName, "Move Group");
}

// Scheduled tasks stay in the scheduler after a reset or after the model is destroyed, so they
// must notice that their drag is over.
TEST_F(RuleDragModelTest, TimersAfterAResetDoNothing) {
    use("and[A, B, C]");
    startDrag("A");
    moveCentreTo(midY("B"));
    ASSERT_EQ(model.groupTarget(), names.id("B"));
    model.reset();
    settle();
    EXPECT_EQ(model.working(), std::nullopt);
    EXPECT_EQ(model.groupTarget(), std::nullopt);

    // Nor after the model is gone.
    auto scoped = std::make_unique<RuleDragModel>(clock, scheduler);
    // This model has no observer, so its rectangles are filled in once by hand.
    Layout(*scoped).apply(draft);
    const RulePoint press{handleX + 12, midY("A")};
    scoped->dragChanged(draft, press, press);
    // Starts a dwell on B, so that a timer is under way when the model is destroyed.
    scoped->dragChanged(draft, {press.x, midY("B")}, press);
    scoped.reset();
    scheduler.advance(1s);
    // The late tasks have run and scheduled no others.
    EXPECT_EQ(scheduler.pending(), 0U);
}

// Removing C leaves G with B alone, which dissolves G, so the rectangles of both must go while B's
// stay.
TEST_F(RuleDragModelTest, PruneFramesKeepsOnlyItemsOfTheDraft) {
    use("and[A, G=or[B, C]]");
    // Hovering over the item about to vanish shows that pruning clears this id too.
    model.hoveredHandle = names.id("C");
    RuleDraft after = draft;
    after.remove(names.id("C"));
    model.pruneFrames(allItemIds(after));
    EXPECT_FALSE(model.frames.contains(names.id("C")));
    EXPECT_FALSE(model.handles.contains(names.id("C")));
    EXPECT_FALSE(model.surfaces.contains(names.id("C")));
    EXPECT_FALSE(model.frames.contains(names.id("G"))) << "the group dissolved";
    EXPECT_TRUE(model.frames.contains(names.id("B")));
    EXPECT_EQ(model.hoveredHandle, std::nullopt);
}

// One call to the model gives at most one notification, with all its changes in one set of fields.
// A call that changes nothing gives none.
TEST_F(RuleDragModelTest, ObserversHearEachOperationOnce) {
    use("and[A, B, C]");
    std::vector<unsigned> changes;
    // Replaces the fixture's observer, so the layout no longer follows. That does no harm here, as
    // no row moves.
    model.setObserver([&](const RuleDragModel::Change& change) { changes.push_back(change.fields); });
    startDrag("A");
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_TRUE(changes[0] & RuleDragModel::Dragging);
    moveCentreTo(midY("B"));
    ASSERT_EQ(changes.size(), 2U);
    EXPECT_TRUE(changes[1] & RuleDragModel::GroupTarget);
    // Of the next three calls one notifies: there is nothing to prune, the first cancel ends the
    // drag, and the second finds none.
    model.pruneFrames(allItemIds(draft));
    model.cancelIfDragging();
    model.cancelIfDragging();
    EXPECT_EQ(changes.size(), 3U);
}

} // namespace
} // namespace corvane
