/*
 * Draws the bell with its count badge and opens the notification list in a popup beneath it. A
 * click toggles the popup through setPresented(), and each opening builds a new frame and list,
 * which are deleted on closing. A published change refreshes the texts and schedules a repaint, in
 * which paintEvent() reads the count afresh for the badge.
 */
#include "app/ui/notifications/NotificationsToolbarButton.h"

#include "app/state/LaunchStatus.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/notifications/NotificationTexts.h"

#include <QFrame>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

namespace corvane {

NotificationsToolbarButton::NotificationsToolbarButton(LaunchStatus& state,
                                                       NotificationCentreList::SelectCallback onSelect,
                                                       QWidget* parent)
    : QToolButton(parent), state_(state), onSelect_(std::move(onSelect)) {
    setObjectName("notificationsBell");
    setAutoRaise(true);
    setIcon(themeIcon("preferences-system-notifications-symbolic",
                      style()->standardIcon(QStyle::SP_MessageBoxInformation)));
    setIconSize(QSize(18, 18));
    setMinimumSize(34, 30);
    connect(this, &QToolButton::clicked, this, [this] { setPresented(!isPresented()); });
    connect(&state_.notifications(), &Notifications::notificationsChanged, this,
            &NotificationsToolbarButton::updateTexts);
    updateTexts();
}

bool NotificationsToolbarButton::isPresented() const {
    // Visibility is asked as well because a popup also closes by itself, for example on a click
    // outside it.
    return popover_ && popover_->isVisible();
}

void NotificationsToolbarButton::setPresented(bool presented) {
    if (!presented) {
        if (popover_) {
            popover_->close();
        }
        return;
    }
    if (isPresented()) {
        return;
    }
    popover_ = new QFrame(this, Qt::Popup);
    popover_->setAttribute(Qt::WA_DeleteOnClose);
    popover_->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover_);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(new NotificationCentreList(
        state_,
        [this](const NotificationSubject& subject) {
            // The popup closes before the selection is passed on. Closing only schedules its
            // deletion, so the row that made the call, and the subject it holds, still exist for
            // onSelect_.
            setPresented(false);
            if (onSelect_) {
                onSelect_(subject);
            }
        },
        [this] { setPresented(false); }, popover_));
    // Must come before the move, which needs the final width.
    popover_->adjustSize();
    // Below the bell, its right edge under the bell's.
    const QPoint anchor = mapToGlobal(QPoint(width() / 2, height()));
    // Centres the popup on the middle of the bell, 4 below it: with a bell 34 wide and a popup 380
    // wide, its left edge lies 173 to the left of the bell's.
    popover_->move(anchor.x() - popover_->width() / 2, anchor.y() + 4);
    popover_->show();
}

void NotificationsToolbarButton::updateTexts() {
    const std::size_t count = state_.notifications().notifications().size();
    setToolTip(QString::fromStdString(notificationTexts::toolTip(count)));
    setAccessibleName(QString::fromStdString(notificationTexts::accessibilityLabel(count)));
    // The badge is painted, not a widget, so a new count shows only after a repaint.
    update();
}

void NotificationsToolbarButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    // The ring's painter ends with this block, because a widget can have just one active painter
    // and the badge opens another.
    if (hasFocus()) {
        // A raised-on-hover tool button gets no focus frame from the style.
        QPainter ring(this);
        Design::paintFocusRing(ring, QRectF(rect()), 6, palette());
    }
    const QString text =
        QString::fromStdString(notificationTexts::badge(state_.notifications().notifications().size()));
    if (text.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(9);
    font.setBold(true);
    painter.setFont(font);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    // At least as wide as high, so a narrow digit sits in a circle; a text 12 wide gives a capsule
    // of 20.
    const QSize size(std::max(14, textWidth + 8), 14);
    // Over the icon's top-trailing corner, moved 8 right and 6 up.
    const QPoint iconCorner((width() + iconSize().width()) / 2, (height() - iconSize().height()) / 2);
    // The right edge is fixed, so longer texts grow to the left. In a button of 34 by 30 with an
    // 18 icon the corner is at (26, 6), and a badge 14 wide starts at (20, 0), ending flush with
    // the button's edge. The lower bound of 0 keeps it from being cut off at the top.
    const QRect badge(QPoint(iconCorner.x() + 8 - size.width(), std::max(0, iconCorner.y() - 6)), size);
    QPainterPath capsule;
    capsule.addRoundedRect(badge, 7, 7);
    painter.fillPath(capsule, QColor(0xE5, 0x39, 0x35));
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
}

} // namespace corvane
