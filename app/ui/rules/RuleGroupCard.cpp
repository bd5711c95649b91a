#include "app/ui/rules/RuleGroupCard.h"

#include "app/ui/kit/Design.h"
#include "app/ui/rules/RuleControls.h"
#include "app/ui/rules/RuleDragViews.h"
#include "app/ui/rules/RuleRowView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int headerHeight = 34;
}

RuleGroupCard::RuleGroupCard(const RuleDraftItem& item, const RuleEditing& editor, bool isPreview,
                             QWidget* parent)
    : RuleCard(parent), id_(item.id), group_(*item.group()), editor_(editor), isPreview_(isPreview) {
    setAttribute(Qt::WA_Hover);
    setLifted(isPreview);
    setHighlighted(isDropHighlighted());
    const RuleEditing childEditor = isPreview ? editor.withoutFrameReports() : editor;
    RuleDragModel& drag = editor.services->drag();

    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 4, 0);
    row->setSpacing(2);
    const QString word = operatorTitle(group_.op);
    const bool isAnd = group_.op == RuleOperator::And;
    QFont font = this->font();
    if (editor.isEditing) {
        const RuleEditing apply = editor;
        const Uuid id = id_;
        auto* menu = new RuleOperatorMenu(
            group_.op, word,
            [apply, id](RuleOperator op) {
                apply.apply(tr("Change Operator"), [id, op](RuleDraft& draft) { draft.setOperator(op, id); });
            },
            header);
        font.setWeight(QFont::DemiBold);
        menu->setFont(font);
        menu->setSecondary(true);
        menu->setHoverFill(4, 4);
        menu->setContentsMargins(-4, 0, 0, 0);
        menu->setToolTip(isAnd ? tr("Every condition in this group must match. Click to match any of them.")
                               : tr("Any condition in this group can match. Click to match all of them."));
        row->addSpacing(-4);
        row->addWidget(menu);
    } else {
        auto* title = new QLabel(word, header);
        font.setWeight(QFont::Medium);
        title->setFont(font);
        Design::useSecondaryText(title);
        row->addWidget(title);
    }
    auto* filler = new QWidget(header);
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(filler, 1);
    if (editor.reportsFrames) {
        editor.services->reportFrame(RuleFrameKind::Surface, id_, filler);
    }
    if (editor.isEditing) {
        const RuleEditing apply = editor;
        const Uuid id = id_;
        const RuleOperator op = group_.op;
        remove_ = new RuleRemoveButton(
            tr("Remove this group and its conditions"),
            [apply, id] { apply.apply(tr("Remove Group"), [id](RuleDraft& draft) { draft.remove(id); }); },
            header);
        QSizePolicy keep = remove_->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        remove_->setSizePolicy(keep);
        remove_->setVisible(showsControls());
        row->addWidget(remove_);
        handle_ = new RuleDragHandle(id_, editor, isPreview, tr("Drag to move this group"), header);
        row->addWidget(handle_);
        RuleEditorServices* services = editor.services;
        add_ = new RuleGroupAddButton(
            isAnd ? tr("Add a condition to this group that must also match")
                  : tr("Add a condition to this group that can match instead"),
            [apply, id, op, services] {
                std::optional<Uuid> added;
                apply.apply(std::nullopt,
                            [&](RuleDraft& draft) { added = draft.add(RuleDraftItem::Empty{}, op, id); });
                services->setOpenPickerRowId(added);
            },
            header);
        row->addWidget(add_);
    }
    body->addWidget(header);

    for (std::size_t i = 0; i < group_.items.size(); ++i) {
        const auto& child = group_.items[i];
        if (i > 0) {
            body->addWidget(new RuleCardDivider(this));
        }
        const bool isDragged = editor.reportsFrames && drag.dragging() == child.id;
        QWidget* view = nullptr;
        if (child.isGroup()) {
            auto* inset = new QWidget(this);
            auto* margins = new QVBoxLayout(inset);
            margins->setContentsMargins(8, 8, 8, 8);
            margins->addWidget(new RuleGroupCard(child, childEditor, false, inset));
            view = inset;
        } else {
            view = new RuleRowView(child, childEditor, false, false, this);
        }
        auto* entry = new RuleEntry(view, isDragged, !drag.groupTarget(), 6, 3, this);
        if (childEditor.reportsFrames) {
            editor.services->reportFrame(RuleFrameKind::Frame, child.id, entry);
        }
        body->addWidget(entry);
    }
}

bool RuleGroupCard::showsControls() const {
    return !isPreview_ && isHovered_ && !editor_.services->drag().dragging();
}

bool RuleGroupCard::isDropHighlighted() const {
    const RuleDragModel& drag = editor_.services->drag();
    if (isPreview_ || drag.groupTarget() || !drag.dragging()) {
        return false;
    }
    return std::any_of(group_.items.begin(), group_.items.end(),
                       [&](const RuleDraftItem& child) { return child.id == *drag.dragging(); });
}

void RuleGroupCard::setHovered(bool hovered) {
    isHovered_ = hovered;
    if (remove_) {
        remove_->setVisible(showsControls());
    }
    if (handle_) {
        handle_->setRowHovered(hovered);
    }
}

void RuleGroupCard::enterEvent(QEnterEvent* event) {
    RuleCard::enterEvent(event);
    setHovered(true);
}

void RuleGroupCard::leaveEvent(QEvent* event) {
    RuleCard::leaveEvent(event);
    setHovered(false);
}

void RuleGroupCard::paintEvent(QPaintEvent* event) {
    RuleCard::paintEvent(event);
    // The header's own fill, inside the card's rounded outline.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
    QPainterPath header;
    header.addRect(QRectF(0, 0, width(), headerHeight));
    painter.fillPath(card.intersected(header), Design::quaternaryFill(palette()));
}

} // namespace corvane
