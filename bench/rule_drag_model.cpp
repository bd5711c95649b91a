// One pointer move of a drag over a rule of 50 conditions in 10 groups: it runs on every mouse
// move, so it has to stay well under a frame (target: under 50 µs).
#include "app/ui/rules/RuleDragModel.h"

#include <benchmark/benchmark.h>

#include <deque>

namespace corvane {
namespace {

// Time stands still unless told; scheduled tasks are dropped, as no timer fires mid-move.
class StillClock final : public Clock {
public:
    TimePoint now() const override { return now_; }
    bool sleepFor(Duration, std::stop_token) override { return true; }
    void advance(Duration by) { now_ += by; }

private:
    TimePoint now_{std::chrono::seconds{1'700'000'000}};
};

class DroppingScheduler final : public RuleScheduler {
public:
    void schedule(Duration, std::function<void()>) override {}
};

struct Rule {
    RuleDraft draft;
    Uuid firstCondition;
};

// 10 top-level groups of 5 labels each, laid out as the editor's card column.
Rule makeRule(RuleDragModel& model) {
    RuleDraftGroup root{RuleOperator::And, {}};
    double y = 0;
    for (int g = 0; g < 10; ++g) {
        RuleDraftGroup group{RuleOperator::Or, {}};
        const double top = y;
        y += 34;
        for (int c = 0; c < 5; ++c) {
            const std::string name = "Label " + std::to_string(g * 5 + c);
            RuleDraftItem item(
                RuleDraftLabel("account@example.com", "Label_" + std::to_string(g * 5 + c), name, "#3366cc"));
            model.frames[item.id] = {0, y, 400, 36};
            model.handles[item.id] = {370, y + 6, 24, 24};
            model.surfaces[item.id] = {150, y, 200, 36};
            y += 37;
            group.items.push_back(std::move(item));
        }
        RuleDraftItem holder(std::move(group));
        model.frames[holder.id] = {0, top, 400, y - top};
        model.handles[holder.id] = {370, top + 5, 24, 24};
        y += 12;
        root.items.push_back(std::move(holder));
    }
    const Uuid first = root.items.front().group()->items.front().id;
    return {RuleDraft(std::move(root)), first};
}

// The pointer moves inside the dragged condition's own group: evaluated, no move.
void BM_DragChangedEvaluates(benchmark::State& state) {
    StillClock clock;
    DroppingScheduler scheduler;
    RuleDragModel model(clock, scheduler);
    const Rule rule = makeRule(model);
    const RuleRect frame = model.frames.at(rule.firstCondition);
    const RulePoint start{382, frame.midY()};
    model.dragChanged(rule.draft, start, start);
    double dy = 0;
    for (auto _ : state) {
        dy = dy > 3 ? 0 : dy + 1;
        model.dragChanged(rule.draft, {start.x, start.y + dy}, start);
    }
    benchmark::DoNotOptimize(model.working());
}
BENCHMARK(BM_DragChangedEvaluates);

// Every move passes the gate and reorders: the live draft is copied and rearranged each time.
void BM_DragChangedMoves(benchmark::State& state) {
    StillClock clock;
    DroppingScheduler scheduler;
    RuleDragModel model(clock, scheduler);
    const Rule rule = makeRule(model);
    const RuleRect frame = model.frames.at(rule.firstCondition);
    const RulePoint start{382, frame.midY()};
    model.dragChanged(rule.draft, start, start);
    bool down = true;
    for (auto _ : state) {
        clock.advance(RuleDragModel::moveGate);
        // Past the next row's near edge and back: one move each time.
        model.dragChanged(rule.draft, {start.x, start.y + (down ? 48.0 : 0.0)}, start);
        down = !down;
    }
    benchmark::DoNotOptimize(model.working());
}
BENCHMARK(BM_DragChangedMoves);

} // namespace
} // namespace corvane
