/*
 * Turns pointer movement into changes to a private copy of the rule and, on release, into one
 * named edit. Each pointer report stores the location and compares the dragged item with the
 * frames the views supplied, which may reorder the copy or start a dwell. Moves and dwells
 * schedule timers that carry a generation number, so a newer move or dwell, or a reset, makes
 * older timers do nothing. Changed fields gather in one pending record until they are published
 * together. The host must take the commit result before resetting, because the reset drops the
 * copy it is made from.
 */
#include "app/ui/rules/RuleDragModel.h"

#include <algorithm>

namespace corvane {

namespace {

bool holds(const RuleDraft& draft, const Uuid& id) {
    return draft.location(id).has_value();
}

void collectIds(const RuleDraftGroup& group, RuleDragModel::ItemIds& ids) {
    for (const auto& item : group.items) {
        ids.insert(item.id);
        if (const auto* inner = item.group()) {
            collectIds(*inner, ids);
        }
    }
}

template <class Map> void keepOnly(Map& map, const RuleDragModel::ItemIds& ids) {
    std::erase_if(map, [&](const auto& entry) { return !ids.contains(entry.first); });
}

} // namespace

RuleDragModel::ItemIds allItemIds(const RuleDraft& draft) {
    RuleDragModel::ItemIds ids;
    collectIds(draft.root, ids);
    return ids;
}

RuleDragModel::RuleDragModel(Clock& clock, RuleScheduler& scheduler)
    : clock_(clock), scheduler_(scheduler), self_(std::make_shared<RuleDragModel*>(this)) {}

void RuleDragModel::dragChanged(const RuleDraft& draft, RulePoint location, RulePoint start) {
    if (!dragging_) {
        // Only the gesture's start point is tested, so a press outside the items starts no drag,
        // even if the pointer later crosses one.
        const auto id = hitTest(draft, start);
        if (!id) {
            return;
        }
        if (const auto frame = frames.find(*id); frame != frames.end()) {
            // The grab point relative to the item's top left corner: a press at y = 50 in a frame
            // at y = 40 gives 10. Without a frame both values stay zero and the pointer itself
            // stands for the item.
            grabOffset_ = {start.x - frame->second.x, start.y - frame->second.y};
            draggedSize_ = frame->second.size();
        } else {
            grabOffset_ = {};
            draggedSize_ = {};
        }
        original_ = draft;
        working_ = draft;
        groupTarget_.reset();
        provisionalGroupId_.reset();
        // Holds the container's height while items move about; a height not yet reported sets no
        // lock.
        lockedMinHeight_ = containerHeight_ > 0 ? std::optional(containerHeight_) : std::nullopt;
        movedAt_.reset();
        dragging_ = id;
        mark(Dragging | Working | GroupTarget | LockedMinHeight);
    }
    location_ = location;
    mark(Location);
    update();
    publish();
}

// Tries the handles enlarged by 6, then the hovered handle, then the surfaces. Each candidate must
// still be in the draft, because rectangles of removed items stay in the maps until they are
// pruned.
std::optional<Uuid> RuleDragModel::hitTest(const RuleDraft& draft, RulePoint point) const {
    for (const auto& [id, rect] : handles) {
        if (rect.grownBy(6).contains(point) && holds(draft, id)) {
            return id;
        }
    }
    if (hoveredHandle && holds(draft, *hoveredHandle)) {
        return hoveredHandle;
    }
    for (const auto& [id, rect] : surfaces) {
        if (rect.width > 0 && rect.contains(point) && holds(draft, id)) {
            return id;
        }
    }
    return std::nullopt;
}

void RuleDragModel::update() {
    // Just after a move the frames may still describe the old layout, and judging by them could
    // send the item back and forth. Until the gate has passed only the location is followed; the
    // settle timer then evaluates the latest one.
    if (movedAt_ && clock_.now() - *movedAt_ < moveGate) {
        return;
    }
    if (!dragging_ || !working_) {
        return;
    }
    const auto at = working_->location(*dragging_);
    if (!at) {
        return;
    }
    const double top = location_.y - grabOffset_.height;
    // With the pointer at 100, a grab offset of 10 and a height of 40, the top is 90, the centre
    // 110 and the bottom 130.
    const double centre = draggedSize_.height > 0 ? top + draggedSize_.height * 0.5 : location_.y;
    const double bottom = top + draggedSize_.height;
    const auto dragged = working_->item(*dragging_);
    if (dragged->isGroup()) {
        updateGroup(*at, top, centre, bottom);
    } else {
        updateCondition(*at, centre);
    }
}

// Groups only ever move within the top level.
void RuleDragModel::updateGroup(const RuleDraft::Location& at, double top, double centre, double bottom) {
    cancelDwell();
    const bool changed = at.group.has_value();
    const std::size_t base = changed ? 0 : at.index;
    std::size_t count = 0;
    const auto& items = working_->root.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto frame = frames.find(items[i].id);
        if (items[i].id == *dragging_ || frame == frames.end()) {
            continue;
        }
        const double middle = frame->second.midY();
        // The leading edge decides, so a tall card need not bring its centre past a neighbour.
        // Items above stay passed while the card's top is at or below their middle; an item below
        // with its middle at 100 is passed once the bottom exceeds 100.
        if (changed ? centre > middle : (i < base ? top >= middle : bottom > middle)) {
            ++count;
        }
    }
    if (!changed && at.index == count) {
        return;
    }
    // The count leaves out the dragged item, while the target is a gap in the list that still
    // contains it. Dragging A past B in A, B, C gives count 1 and target 2, the gap before C.
    const std::size_t target = !changed && at.index < count ? count + 1 : count;
    RuleDraft moved = *working_;
    moved.move(*dragging_, std::nullopt, static_cast<std::int64_t>(target), false);
    applyMove(std::move(moved));
}

void RuleDragModel::updateCondition(const RuleDraft::Location& at, double centre) {
    const auto& topLevel = working_->root.items;

    // Holding still over the middle band of a groupable top-level condition marks it instead of moving.
    for (const auto& item : topLevel) {
        if (item.isGroup() || item.id == *dragging_) {
            continue;
        }
        const auto frame = frames.find(item.id);
        if (frame == frames.end() || !working_->canGroup(*dragging_, item.id)) {
            continue;
        }
        const RuleRect& rect = frame->second;
        // A row 32 high gets an inset of 8 and a middle band of 16; from a height of 36 on the
        // inset stays at 9.
        const double inset = std::min(rect.height * 0.25, 9.0);
        if (rect.minY() + inset <= centre && centre <= rect.maxY() - inset) {
            // Moving within the same band does not restart the timer.
            if (groupTarget_ != item.id) {
                beginDwell(item.id);
            }
            return;
        }
    }
    cancelDwell();

    // Entering a group takes the centre deeper into its card than staying in it does.
    std::optional<Uuid> container;
    const std::vector<RuleDraftItem>* items = &topLevel;
    for (const auto& item : topLevel) {
        const auto frame = frames.find(item.id);
        if (!item.isGroup() || item.id == *dragging_ || frame == frames.end()) {
            continue;
        }
        const RuleRect& rect = frame->second;
        const bool isParent = at.group == item.id;
        const bool isProvisional = provisionalGroupId_ == item.id;
        // For a card from 100 to 200 a condition enters between 118.7 and 194 but stays between
        // 115.3 and 198, or from 102 on in the provisional group. The difference stops it from
        // flipping in and out at an edge.
        const double topEdge = rect.minY() + (isParent && isProvisional ? 2 : isParent ? 15.3 : 18.7);
        const double bottomEdge = rect.maxY() - (isParent ? 2 : 6);
        if (topEdge <= centre && centre <= bottomEdge) {
            container = item.id;
            items = &item.group()->items;
            break;
        }
    }

    const bool changed = at.group != container;
    const std::size_t base = changed ? 0 : at.index;
    std::size_t count = 0;
    for (std::size_t i = 0; i < items->size(); ++i) {
        const auto& item = (*items)[i];
        const auto frame = frames.find(item.id);
        if (item.id == *dragging_ || frame == frames.end()) {
            continue;
        }
        const RuleRect& rect = frame->second;
        bool passed = false;
        // The top level switches at the middle of a row. Inside a group the switch comes 10 px
        // into the row: for one from 100 to 140, a row below is passed once the centre exceeds
        // 110, a row above stays passed down to 130. A condition just entering goes behind a row
        // only when its centre exceeds 130.
        if (!container) {
            passed = centre > rect.midY();
        } else if (changed) {
            passed = centre > rect.maxY() - 10;
        } else if (i < base) {
            passed = centre >= rect.maxY() - 10;
        } else {
            passed = centre > rect.minY() + 10;
        }
        if (passed) {
            ++count;
        }
    }
    if (!changed && at.index == count) {
        return;
    }
    const std::size_t target = !changed && at.index < count ? count + 1 : count;
    RuleDraft moved = *working_;
    // The move comes before the unwrapping, so that the dragged condition has already left the
    // provisional group.
    moved.move(*dragging_, container, static_cast<std::int64_t>(target), false);
    if (provisionalGroupId_ && provisionalGroupId_ != container) {
        // Left with only its original condition, the provisional group turns back into it.
        moved.unwrapGroup(*provisionalGroupId_);
        provisionalGroupId_.reset();
    }
    applyMove(std::move(moved));
}

void RuleDragModel::applyMove(RuleDraft draft) {
    movedAt_ = clock_.now();
    const auto generation = ++moveGeneration_;
    working_ = std::move(draft);
    mark(Working, Animation::Move);
    // If this later evaluation moves the item again, it schedules another timer, so the item keeps
    // stepping until it fits the resting pointer.
    scheduler_.schedule(settleDelay, [self = std::weak_ptr(self_), generation] {
        const auto alive = self.lock();
        if (!alive) {
            return;
        }
        RuleDragModel& model = **alive;
        if (model.moveGeneration_ != generation || !model.dragging_) {
            return;
        }
        // Places the item even when the pointer stopped right after the move.
        model.movedAt_.reset();
        model.update();
        model.publish();
    });
}

void RuleDragModel::beginDwell(const Uuid& target) {
    // Going from one target to another within the delay makes the first timer stale, so only the
    // condition still under the item can be grouped.
    const auto generation = ++dwellGeneration_;
    groupTarget_ = target;
    mark(GroupTarget, Animation::Highlight);
    scheduler_.schedule(dwellDelay, [self = std::weak_ptr(self_), generation, target] {
        const auto alive = self.lock();
        if (!alive || (*alive)->dwellGeneration_ != generation) {
            return;
        }
        (*alive)->completeDwell(target);
        (*alive)->publish();
    });
}

void RuleDragModel::completeDwell(const Uuid& target) {
    // The drag, the target or the draft may have changed while the timer ran.
    if (!dragging_ || groupTarget_ != target || !working_ || !working_->canGroup(*dragging_, target)) {
        return;
    }
    RuleDraft grouped = *working_;
    const auto groupId = grouped.group(*dragging_, target, false);
    if (!groupId) {
        return;
    }
    if (provisionalGroupId_) {
        // A condition holds at most one provisional group at a time.
        grouped.unwrapGroup(*provisionalGroupId_);
    }
    provisionalGroupId_ = groupId;
    groupTarget_.reset();
    mark(GroupTarget);
    // Counting the grouping as a move closes the gate, so the next pointer report does not judge
    // the new group by old frames.
    applyMove(std::move(grouped));
}

void RuleDragModel::cancelDwell() {
    // Raised even without a target, so no dwell timer still waiting can complete.
    ++dwellGeneration_;
    if (groupTarget_) {
        groupTarget_.reset();
        mark(GroupTarget, Animation::Highlight);
    }
}

std::optional<RuleDragModel::Edit> RuleDragModel::commit() const {
    if (!dragging_ || !working_ || !original_) {
        return std::nullopt;
    }
    const auto dragged = original_->item(*dragging_);
    const bool isGroup = dragged && dragged->isGroup();
    RuleDraft result = *working_;
    // This path comes first because the timer that would have formed the group has not fired yet.
    if (groupTarget_ && working_->canGroup(*dragging_, *groupTarget_)) {
        // Released during a dwell: the group forms all the same.
        result.group(*dragging_, *groupTarget_, true);
        if (result == *original_) {
            return std::nullopt;
        }
        return Edit{std::move(result), "Create Group"};
    }
    const bool keptGroup = provisionalGroupId_ && holds(result, *provisionalGroupId_);
    // Comparing after normalizing means that a drag ending in the original arrangement gives no
    // edit.
    result.normalize();
    if (result == *original_) {
        return std::nullopt;
    }
    // A surviving provisional group decides the name, even though the dragged item was a
    // condition.
    std::string name = keptGroup ? "Create Group" : isGroup ? "Move Group" : "Move Condition";
    return Edit{std::move(result), std::move(name)};
}

void RuleDragModel::reset() {
    dragging_.reset();
    working_.reset();
    groupTarget_.reset();
    lockedMinHeight_.reset();
    provisionalGroupId_.reset();
    original_.reset();
    movedAt_.reset();
    // Raising both generations disarms timers of the finished drag that could otherwise act on the
    // next one. The views' rectangles and the container height stay, as they are still needed
    // then.
    ++moveGeneration_;
    ++dwellGeneration_;
    grabOffset_ = {};
    draggedSize_ = {};
    mark(Dragging | Working | GroupTarget | LockedMinHeight);
    publish();
}

void RuleDragModel::cancelIfDragging() {
    // A reset notifies the observer even when idle; this check avoids that.
    if (dragging_) {
        reset();
    }
}

// The ids must cover nested items too, as allItemIds returns them, or the rectangles inside groups
// would be lost.
void RuleDragModel::pruneFrames(const ItemIds& ids) {
    keepOnly(frames, ids);
    keepOnly(handles, ids);
    keepOnly(surfaces, ids);
    if (hoveredHandle && !ids.contains(*hoveredHandle)) {
        hoveredHandle.reset();
    }
}

void RuleDragModel::containerHeightChanged(double height) {
    containerHeight_ = height;
    // The lock only grows: at 300, a height of 340 raises it and 280 leaves it alone.
    if (dragging_ && lockedMinHeight_ && height > *lockedMinHeight_) {
        lockedMinHeight_ = height;
        mark(LockedMinHeight);
        publish();
    }
}

void RuleDragModel::mark(unsigned fields, Animation animation) {
    pending_.fields |= fields;
    // A later mark without an animation keeps the earlier one, while a new animation replaces it:
    // leaving a dwell and moving in one step publishes Move.
    if (animation != Animation::None) {
        pending_.animation = animation;
    }
}

void RuleDragModel::publish() {
    if (pending_.fields == 0) {
        return;
    }
    const Change change = pending_;
    // Cleared before the call, so an observer that calls back into the model starts a fresh
    // record.
    pending_ = {};
    if (observer_) {
        observer_(change);
    }
}

} // namespace corvane
