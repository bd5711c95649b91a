#include "app/ui/rules/RuleRootViews.h"

#include "app/ui/kit/Design.h"
#include "app/ui/rules/RuleControls.h"
#include "app/ui/rules/RuleDesign.h"
#include "app/ui/rules/RuleDragViews.h"
#include "app/ui/rules/RuleGroupCard.h"
#include "app/ui/rules/RuleRowView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

RuleRootHeader::RuleRootHeader(RuleOperator op, bool isEditing, std::function<void(RuleOperator)> onChange,
                               RuleInsets insets, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(static_cast<int>(insets.leading), 2, static_cast<int>(insets.trailing), 2);
    row->setSpacing(0);
    const QString title = operatorTitle(op);
    QFont font = this->font();
    if (isEditing) {
        auto* menu = new RuleOperatorMenu(op, title, std::move(onChange), this);
        font.setWeight(QFont::DemiBold);
        menu->setFont(font);
        menu->setSecondary(true);
        menu->setHoverFill(5, 5);
        menu->setToolTip(op == RuleOperator::Or
                             ? tr("Any item below can match. Click to match all of them.")
                             : tr("Every item below must match. Click to match any of them."));
        // The title starts where plain text would; the hover fill reaches 5 px further left.
        row->setContentsMargins(static_cast<int>(insets.leading) - 5, 2, static_cast<int>(insets.trailing),
                                2);
        row->addWidget(menu);
    } else {
        auto* label = new QLabel(title, this);
        font.setWeight(QFont::Medium);
        label->setFont(font);
        Design::useSecondaryText(label);
        row->addWidget(label);
    }
    row->addStretch(1);
}

RuleRootContent::RuleRootContent(const RuleDraftGroup& group, const RuleEditing& editor, RuleInsets insets,
                                 QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(static_cast<int>(std::max(insets.leading - 10, 0.0)), 0,
                              static_cast<int>(std::max(insets.trailing - 10, 0.0)), 0);
    RuleDragModel& drag = editor.services->drag();
    const bool hasGroups =
        std::any_of(group.items.begin(), group.items.end(), [](const auto& item) { return item.isGroup(); });
    const auto isDragged = [&](const Uuid& id) { return editor.reportsFrames && drag.dragging() == id; };
    const bool slotActive = !drag.groupTarget();

    if (!hasGroups) {
        auto* card = new RuleCard(this);
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (std::size_t i = 0; i < group.items.size(); ++i) {
            const auto& item = group.items[i];
            if (i > 0) {
                rows->addWidget(new RuleCardDivider(card));
            }
            auto* row = new RuleRowView(item, editor, false, true, card);
            auto* entry = new RuleEntry(row, isDragged(item.id), slotActive, 6, 3, card);
            if (editor.reportsFrames) {
                editor.services->reportFrame(RuleFrameKind::Frame, item.id, entry);
            }
            rows->addWidget(entry);
        }
        outer->setSpacing(0);
        outer->addWidget(card);
        return;
    }

    outer->setSpacing(12);
    for (const auto& item : group.items) {
        QWidget* view = nullptr;
        if (item.isGroup()) {
            view = new RuleGroupCard(item, editor, false, this);
        } else {
            auto* card = new RuleCard(this);
            card->setHighlighted(editor.reportsFrames && drag.groupTarget() == item.id);
            auto* layout = new QVBoxLayout(card);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new RuleRowView(item, editor, false, false, card));
            view = card;
        }
        auto* entry = new RuleEntry(view, isDragged(item.id), slotActive, 10, 0, this);
        if (editor.reportsFrames) {
            editor.services->reportFrame(RuleFrameKind::Frame, item.id, entry);
        }
        outer->addWidget(entry);
    }
}

} // namespace corvane
