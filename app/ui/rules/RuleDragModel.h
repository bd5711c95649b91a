#pragma once

#include "app/ui/rules/RuleGeometry.h"
#include "app/ui/rules/RuleScheduler.h"
#include "core/platform/Clock.h"
#include "core/platform/Uuid.h"
#include "core/rules/RuleDraft.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace corvane {

// The drag and drop engine of the rule editor. While a drag runs it keeps a live copy of the
// rule (`working`) that it reorders as the pointer moves; holding a condition over the middle
// of another top-level condition puts the two into a provisional group. The views report their
// rectangles into the plain geometry fields; the published fields are what they redraw from.
// GUI thread only.
class RuleDragModel final {
public:
    using Frames = std::unordered_map<Uuid, RuleRect, UuidHash>;
    using ItemIds = std::unordered_set<Uuid, UuidHash>;

    // What a published change touched, and how the views may animate it (cosmetic only).
    enum Field : unsigned {
        Dragging = 1U << 0U,
        Location = 1U << 1U,
        Working = 1U << 2U,
        GroupTarget = 1U << 3U,
        LockedMinHeight = 1U << 4U,
    };
    enum class Animation { None, Move, Highlight };
    struct Change {
        unsigned fields = 0;
        Animation animation = Animation::None;
    };
    using Observer = std::function<void(const Change&)>;

    struct Edit {
        RuleDraft draft;
        std::string actionName;
        bool operator==(const Edit&) const = default;
    };

    static constexpr auto moveGate = std::chrono::milliseconds(220);
    static constexpr auto settleDelay = std::chrono::milliseconds(230);
    static constexpr auto dwellDelay = std::chrono::milliseconds(120);

    RuleDragModel(Clock& clock, RuleScheduler& scheduler);

    RuleDragModel(const RuleDragModel&) = delete;
    RuleDragModel& operator=(const RuleDragModel&) = delete;

    // Written by the views; writing them redraws nothing.
    Frames frames;
    Frames handles;
    Frames surfaces;
    std::optional<Uuid> hoveredHandle;

    // Published.
    const std::optional<Uuid>& dragging() const { return dragging_; }
    RulePoint location() const { return location_; }
    const std::optional<RuleDraft>& working() const { return working_; }
    const std::optional<Uuid>& groupTarget() const { return groupTarget_; }
    std::optional<double> lockedMinHeight() const { return lockedMinHeight_; }

    const std::optional<RuleDraft>& original() const { return original_; }
    double containerHeight() const { return containerHeight_; }
    RuleSize grabOffset() const { return grabOffset_; }
    RuleSize draggedSize() const { return draggedSize_; }
    const std::optional<Uuid>& provisionalGroupId() const { return provisionalGroupId_; }

    // Called once per public operation or timer that changed a published field.
    void setObserver(Observer observer) { observer_ = std::move(observer); }

    // `draft` is the host's committed draft; the first call of a gesture whose start hits an
    // item begins the drag, later calls follow the pointer.
    void dragChanged(const RuleDraft& draft, RulePoint location, RulePoint start);
    // The edit a release now would make; none when nothing changed. Changes nothing.
    std::optional<Edit> commit() const;
    void reset();
    void cancelIfDragging();
    void pruneFrames(const ItemIds& ids);
    void containerHeightChanged(double height);

private:
    std::optional<Uuid> hitTest(const RuleDraft& draft, RulePoint point) const;
    void update();
    void updateGroup(const RuleDraft::Location& at, double top, double centre, double bottom);
    void updateCondition(const RuleDraft::Location& at, double centre);
    void applyMove(RuleDraft draft);
    void beginDwell(const Uuid& target);
    void cancelDwell();
    void completeDwell(const Uuid& target);

    void mark(unsigned fields, Animation animation = Animation::None);
    void publish();

    Clock& clock_;
    RuleScheduler& scheduler_;
    Observer observer_;
    Change pending_;
    // Timers hold this weakly: once the model is gone they do nothing.
    std::shared_ptr<RuleDragModel*> self_;

    std::optional<Uuid> dragging_;
    RulePoint location_;
    std::optional<RuleDraft> working_;
    std::optional<Uuid> groupTarget_;
    std::optional<double> lockedMinHeight_;
    std::optional<RuleDraft> original_;
    double containerHeight_ = 0;
    RuleSize grabOffset_;
    RuleSize draggedSize_;
    std::optional<Clock::TimePoint> movedAt_;
    std::uint64_t moveGeneration_ = 0;
    std::optional<Uuid> provisionalGroupId_;
    std::uint64_t dwellGeneration_ = 0;
};

// Every item id of the draft at every depth, groups included.
RuleDragModel::ItemIds allItemIds(const RuleDraft& draft);

} // namespace corvane
