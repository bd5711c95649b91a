#include "app/ui/rules/RuleDragViews.h"

#include "app/ui/kit/Design.h"
#include "app/ui/rules/RuleDesign.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

RuleDragHandle::RuleDragHandle(const Uuid& id, const RuleEditing& editor, bool isPreview, const QString& help,
                               QWidget* parent)
    : QWidget(parent), id_(id), drag_(editor.services->drag()), isPreview_(isPreview) {
    setFixedSize(24, 24);
    setToolTip(help);
    setCursor(drag_.dragging() ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    if (editor.reportsFrames) {
        editor.services->reportFrame(RuleFrameKind::Handle, id_, this);
    }
    isHovered_ = drag_.hoveredHandle == id_ && !isPreview;
}

RuleDragHandle::~RuleDragHandle() {
    // Rebuilt handles take the hover back on their next enter; a vanished one must not keep it.
    if (!isPreview_ && isHovered_ && drag_.hoveredHandle == id_ && !underMouse()) {
        drag_.hoveredHandle.reset();
    }
}

void RuleDragHandle::setRowHovered(bool hovered) {
    isRowHovered_ = hovered;
    update();
}

void RuleDragHandle::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void RuleDragHandle::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

void RuleDragHandle::setHovered(bool hovered) {
    if (isPreview_) {
        return;
    }
    isHovered_ = hovered;
    if (hovered) {
        drag_.hoveredHandle = id_;
    } else if (drag_.hoveredHandle == id_) {
        drag_.hoveredHandle.reset();
    }
    update();
}

void RuleDragHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dragging = drag_.dragging().has_value();
    if (isHovered_ && !dragging) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(fill, Design::tertiaryFill(palette()));
    }
    double opacity = 0.35;
    if (isPreview_) {
        opacity = 0.4;
    } else if (drag_.dragging() == id_ || isHovered_ || isRowHovered_) {
        opacity = 1;
    }
    painter.setOpacity(opacity);
    const QColor color =
        isHovered_ ? palette().color(QPalette::WindowText) : Design::secondaryText(palette());
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    for (const double y : {8.0, 12.0, 16.0}) {
        painter.drawLine(QPointF(6.5, y), QPointF(17.5, y));
    }
}

RuleEntry::RuleEntry(QWidget* content, bool isDragged, bool isActive, double cornerRadius, int inset,
                     QWidget* parent)
    : QWidget(parent), isDragged_(isDragged), isActive_(isActive), cornerRadius_(cornerRadius),
      inset_(inset) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    if (isDragged_) {
        QSizePolicy policy = content->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        content->setSizePolicy(policy);
        content->hide();
    }
}

void RuleEntry::paintEvent(QPaintEvent*) {
    if (!isDragged_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF slot = QRectF(rect()).adjusted(inset_, inset_, -inset_, -inset_);
    QPainterPath shape;
    shape.addRoundedRect(slot, cornerRadius_, cornerRadius_);
    QColor accent = Design::accent(palette());
    if (!isActive_) {
        painter.fillPath(shape, Design::tertiaryFill(palette()));
        return;
    }
    accent.setAlphaF(0.08F);
    painter.fillPath(shape, accent);
    accent.setAlphaF(0.45F);
    QPen dashed(accent, 1.25, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dashed.setDashPattern({5 / 1.25, 4 / 1.25});
    painter.setPen(dashed);
    painter.drawRoundedRect(slot.adjusted(0.625, 0.625, -0.625, -0.625), cornerRadius_, cornerRadius_);
}

} // namespace corvane
