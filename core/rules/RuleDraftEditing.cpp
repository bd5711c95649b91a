/*
 * Finds and edits the items of a rule tree by their ids. Recursive helpers search, change, take
 * out or tidy items, and the draft's methods combine them. Moving and pairing first check the
 * request, then take the item out, put it in its new place, and normalize last when asked. That
 * order matters: taking an item out shifts positions, and normalizing can dissolve a group whose
 * id an earlier step still needs.
 */
#include "core/rules/RuleDraft.h"

#include <algorithm>

namespace corvane {

namespace {

// Depth first, pre-order: an item before the items of the group it holds.
const RuleDraftItem* find(const RuleDraftGroup& group, const Uuid& id) {
    // The result points into the tree and is good only until an `items` vector on its path
    // changes.
    for (const auto& item : group.items) {
        if (item.id == id) {
            return &item;
        }
        if (const auto* inner = item.group()) {
            if (const auto* found = find(*inner, id)) {
                return found;
            }
        }
    }
    return nullptr;
}

// `groupId` is the id of the item that holds `group`, and none for the root, so each step down
// passes on the id of the item it enters.
std::optional<RuleDraft::Location> locate(const RuleDraftGroup& group, const std::optional<Uuid>& groupId,
                                          const Uuid& id) {
    for (std::size_t i = 0; i < group.items.size(); ++i) {
        const auto& item = group.items[i];
        if (item.id == id) {
            return RuleDraft::Location{groupId, i};
        }
        if (const auto* inner = item.group()) {
            if (auto found = locate(*inner, item.id, id)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// Applies `change` to the group held by item `id`; nothing happens when that item holds no group.
template <class Change> void changeGroup(RuleDraftGroup& group, const Uuid& id, Change&& change) {
    for (auto& item : group.items) {
        auto* inner = item.group();
        if (item.id == id) {
            if (inner) {
                change(*inner);
            }
            return;
        }
        // The search picks the one branch that holds the id, so the walk goes down there and ends
        // without visiting later siblings.
        if (inner && find(*inner, id)) {
            changeGroup(*inner, id, change);
            return;
        }
    }
}

template <class Change>
void changeGroupOrRoot(RuleDraftGroup& root, const std::optional<Uuid>& id, Change&& change) {
    if (id) {
        changeGroup(root, *id, change);
    } else {
        change(root);
    }
}

// Only the content is replaced. The row keeps its id and position, while a group that was there
// goes with everything in it.
void changeNode(RuleDraftGroup& group, const Uuid& id, RuleDraftItem::Node& node) {
    for (auto& item : group.items) {
        if (item.id == id) {
            item.node = std::move(node);
            return;
        }
        if (auto* inner = item.group(); inner && find(*inner, id)) {
            changeNode(*inner, id, node);
            return;
        }
    }
}

// The group's own items first; only then its sub-groups, in order.
std::optional<RuleDraftItem> takeOut(RuleDraftGroup& group, const Uuid& id) {
    const auto own =
        std::find_if(group.items.begin(), group.items.end(), [&](const auto& item) { return item.id == id; });
    if (own != group.items.end()) {
        // Moved out before the erase, so a group leaves together with its descendants and their
        // ids.
        RuleDraftItem item = std::move(*own);
        group.items.erase(own);
        return item;
    }
    for (auto& item : group.items) {
        if (auto* inner = item.group()) {
            if (auto found = takeOut(*inner, id)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// Adds a row joined by `op` without changing how the existing rows are joined to each other.
void append(RuleDraftGroup& group, RuleDraftItem item, RuleOperator op) {
    // With fewer than two rows the operator joins nothing yet, so the group can simply take the
    // new one: [A] plus B by And becomes And[A, B].
    if (group.items.size() < 2) {
        group.op = op;
        group.items.push_back(std::move(item));
        return;
    }
    if (group.op == op) {
        group.items.push_back(std::move(item));
        return;
    }
    // A different operator binds the new row to the last one only. Adding C by And to Or[A, B]
    // gives Or[A, And[B, C]]; adding D by And then extends the inner group to And[B, C, D].
    RuleDraftItem& last = group.items.back();
    if (auto* inner = last.group(); inner && inner->op == op) {
        inner->items.push_back(std::move(item));
        return;
    }
    RuleDraftGroup nested{op, {}};
    // The last row moves into the new group and its place is then filled by that group. The row
    // keeps its id, and the group gets a new one.
    nested.items.push_back(std::move(last));
    nested.items.push_back(std::move(item));
    last = RuleDraftItem(std::move(nested));
}

// A group left with one item gives way to it; an emptied group vanishes.
std::optional<RuleDraftItem> tidied(RuleDraftItem item) {
    // Conditions and placeholders come back unchanged; a placeholder counts as an item and keeps
    // its group alive.
    auto* group = item.group();
    if (!group) {
        return item;
    }
    // Children are tidied first, so a chain such as Or[And[Or[A]]] shrinks to A in one pass.
    std::vector<RuleDraftItem> kept;
    for (auto& child : group->items) {
        if (auto tidiedChild = tidied(std::move(child))) {
            kept.push_back(std::move(*tidiedChild));
        }
    }
    if (kept.empty()) {
        return std::nullopt;
    }
    // The surviving child keeps its own id and the group's id is gone. Groups with the same
    // operator as their parent are not merged here, unlike in parsing.
    if (kept.size() == 1) {
        return std::move(kept.front());
    }
    group->items = std::move(kept);
    return item;
}

} // namespace

bool RuleDraftItem::contains(const Uuid& itemId) const {
    if (id == itemId) {
        return true;
    }
    const auto* inner = group();
    return inner && find(*inner, itemId);
}

Uuid RuleDraft::add(RuleDraftItem::Node node, RuleOperator joinedBy, const std::optional<Uuid>& inGroup) {
    RuleDraftItem item(std::move(node));
    // Copied before the item is moved into the tree. The new row may end up in a nested group,
    // because append can pair it with the last row.
    const Uuid id = item.id;
    changeGroupOrRoot(root, inGroup,
                      [&](RuleDraftGroup& group) { append(group, std::move(item), joinedBy); });
    return id;
}

// Returns the id of the placeholder, not of the new group, so that the row can be filled through
// setNode. The group takes the opposite operator of its parent. Normalizing at this point would
// dissolve it, since it holds just one row.
Uuid RuleDraft::addGroup(const std::optional<Uuid>& inGroup) {
    RuleDraftItem placeholder(RuleDraftItem::Empty{});
    const Uuid id = placeholder.id;
    changeGroupOrRoot(root, inGroup, [&](RuleDraftGroup& group) {
        RuleDraftGroup added{toggled(group.op), {}};
        added.items.push_back(std::move(placeholder));
        group.items.emplace_back(std::move(added));
    });
    return id;
}

void RuleDraft::setOperator(RuleOperator op, const std::optional<Uuid>& ofGroup) {
    changeGroupOrRoot(root, ofGroup, [&](RuleDraftGroup& group) { group.op = op; });
}

void RuleDraft::setNode(RuleDraftItem::Node node, const Uuid& itemId) {
    changeNode(root, itemId, node);
}

void RuleDraft::remove(const Uuid& itemId) {
    // Normalizing then dissolves a group left with one row: removing C from Or[A, And[B, C]] gives
    // Or[A, B].
    takeOut(root, itemId);
    normalize();
}

void RuleDraft::normalize() {
    std::vector<RuleDraftItem> kept;
    for (auto& item : root.items) {
        if (auto tidiedItem = tidied(std::move(item))) {
            kept.push_back(std::move(*tidiedItem));
        }
    }
    root.items = std::move(kept);
    // A root whose one row is a group takes over that group and its operator: Or[And[A, B]]
    // becomes And[A, B]. Once is enough, because a tidied group has at least two items.
    if (root.items.size() == 1 && root.items.front().isGroup()) {
        // Moved to a local first, because assigning to the root destroys the items that hold this
        // group.
        RuleDraftGroup only = std::move(*root.items.front().group());
        root = std::move(only);
    }
}

void RuleDraft::move(const Uuid& itemId, const std::optional<Uuid>& toGroup, std::int64_t index,
                     bool normalizing) {
    // Checked before anything is taken out, so a refused move leaves the tree as it was. The root
    // needs no such checks, as no item can contain it.
    if (toGroup) {
        const auto* moved = find(root, itemId);
        const auto* destination = find(root, *toGroup);
        // A group cannot move into itself or one of its descendants.
        if (*toGroup == itemId || !moved || moved->contains(*toGroup) || !destination ||
            !destination->isGroup()) {
            return;
        }
    }
    // `index` counts positions before the removal. Moving A to 2 in [A, B, C] becomes 1 once A is
    // out, which gives [B, A, C].
    if (const auto current = location(itemId);
        current && current->group == toGroup && static_cast<std::int64_t>(current->index) < index) {
        --index;
    }
    auto moved = takeOut(root, itemId);
    if (!moved) {
        return;
    }
    changeGroupOrRoot(root, toGroup, [&](RuleDraftGroup& group) {
        const auto size = static_cast<std::int64_t>(group.items.size());
        // Positions out of range go to the nearest end.
        const auto at = std::clamp<std::int64_t>(index, 0, size);
        group.items.insert(group.items.begin() + at, std::move(*moved));
    });
    if (normalizing) {
        normalize();
    }
}

// Pairing takes two single rows, placeholders included, and the target must lie directly in the
// root.
bool RuleDraft::canGroup(const Uuid& dragged, const Uuid& target) const {
    if (dragged == target) {
        return false;
    }
    const auto* a = find(root, dragged);
    const auto* b = find(root, target);
    if (!a || a->isGroup() || !b || b->isGroup()) {
        return false;
    }
    if (location(target)->group) {
        return false;
    }
    const auto from = location(dragged);
    // With only two rows in the root, the pair would be all that is left in it.
    if (!from->group) {
        return root.items.size() >= 3;
    }
    const auto* parent = find(root, *from->group);
    if (!parent || !parent->isGroup()) {
        return false;
    }
    // A row from a nested group must leave something beside the pair: either another row in its
    // old group or enough rows in the root.
    return parent->group()->items.size() >= 2 || root.items.size() >= 3;
}

std::optional<Uuid> RuleDraft::group(const Uuid& dragged, const Uuid& target, bool normalizing) {
    if (!canGroup(dragged, target)) {
        return std::nullopt;
    }
    const RuleOperator rootOp = root.op;
    auto moved = takeOut(root, dragged);
    // Looked up after the removal, which can shift the root's rows. canGroup has made sure that
    // both rows exist.
    const auto at = std::find_if(root.items.begin(), root.items.end(),
                                 [&](const auto& item) { return item.id == target; });
    RuleDraftGroup pair{toggled(rootOp), {}};
    // The target comes first: dragging C onto A in Or[A, B, C] gives Or[And[A, C], B].
    pair.items.push_back(std::move(*at));
    pair.items.push_back(std::move(*moved));
    *at = RuleDraftItem(std::move(pair));
    // Copied now, because normalizing rebuilds the root's rows and leaves `at` dangling.
    const Uuid id = at->id;
    if (normalizing) {
        normalize();
    }
    return id;
}

void RuleDraft::unwrapGroup(const Uuid& itemId) {
    const auto at = std::find_if(root.items.begin(), root.items.end(),
                                 [&](const auto& item) { return item.id == itemId; });
    if (at == root.items.end()) {
        return;
    }
    // Works only on a group directly in the root that holds exactly one item; otherwise nothing
    // changes. The item is moved to a local first, because the assignment destroys the group
    // around it.
    if (auto* inner = at->group(); inner && inner->items.size() == 1) {
        RuleDraftItem only = std::move(inner->items.front());
        *at = std::move(only);
    }
}

std::optional<RuleDraftItem> RuleDraft::item(const Uuid& itemId) const {
    if (const auto* found = find(root, itemId)) {
        return *found;
    }
    return std::nullopt;
}

std::optional<RuleDraft::Location> RuleDraft::location(const Uuid& itemId) const {
    return locate(root, std::nullopt, itemId);
}

} // namespace corvane
