/*
 * Lays out one notification as an icon beside a column of title, optional detail and footer, and
 * reports clicks through the callbacks it was given. The row keeps its own copy of the entry, and
 * which widgets exist is settled once in the constructor, so a changed entry needs a new row. Only
 * the age text, the icon's pixmap and the hover highlight change later. The age label starts
 * empty, so the owner has to call updateAge() after construction.
 */
#include "app/ui/notifications/NotificationRow.h"

#include "app/ui/kit/Design.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/PaletteFollower.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/notifications/NotificationTexts.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The entry's symbol, tinted yellow when it can be dismissed and orange when it needs the user.
QPixmap tintedIcon(const AppNotification& notification, int size, qreal ratio) {
    // The warning symbol replaces an icon the theme lacks; the dot below is for when that is
    // missing too.
    const QIcon icon = QIcon::fromTheme(QString::fromStdString(notificationTexts::iconName(notification)),
                                        QIcon::fromTheme("dialog-warning-symbolic"));
    const QColor colour = notification.isDismissible() ? QColor(0xE6, 0xB4, 0x00) : QColor(0xF0, 0x7F, 0x00);
    QPixmap pixmap = icon.pixmap(QSize(size, size), ratio);
    if (pixmap.isNull()) {
        // No icon theme: a plain dot in the same colour still tells the two kinds apart.
        pixmap = QPixmap(QSize(size, size) * ratio);
        // From here the painter works in logical units: at size 16 and ratio 2 the pixmap has 32
        // by 32 pixels, while the dot is still drawn from 2 to 14 within 16.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter dot(&pixmap);
        dot.setRenderHint(QPainter::Antialiasing);
        dot.setBrush(colour);
        dot.setPen(Qt::NoPen);
        dot.drawEllipse(QRectF(2, 2, size - 4, size - 4));
        return pixmap;
    }
    QPainter painter(&pixmap);
    // SourceIn keeps the alpha of the icon and replaces its colour, so the fill takes the symbol's
    // shape instead of covering the whole square.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

} // namespace

NotificationRow::NotificationRow(AppNotification notification, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), notification_(std::move(notification)), callbacks_(std::move(callbacks)) {
    // Makes Qt repaint the row when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QString::fromStdString(notification_.title));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);

    auto* icon = new QLabel(this);
    // The pixmap is made inside the callback, so each run of it uses the device pixel ratio the
    // row has at that moment.
    followPalette(icon,
                  [this, icon] { icon->setPixmap(tintedIcon(notification_, 16, devicePixelRatioF())); });
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setContentsMargins(0, 1, 0, 0);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    // The title carries names: three lines at most in the narrow list, then "…", whole in the
    // tooltip.
    auto* title = new ElidedLabel(this);
    title->setObjectName("title");
    title->setMaximumLines(3);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    title->setFullText(QString::fromStdString(notification_.title));
    column->addWidget(title);

    // An entry without a detail gets no label at all, so the footer moves up directly under the
    // title.
    if (notification_.detail) {
        auto* detail = new ElidedLabel(this);
        detail->setObjectName("detail");
        // At most two lines; the tooltip shows the whole detail as typed.
        detail->setMaximumLines(2);
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont small = detail->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        detail->setFont(small);
        Design::useSecondaryText(detail);
        detail->setFullText(QString::fromStdString(*notification_.detail));
        column->addWidget(detail);
    }

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    footer->setContentsMargins(0, 2, 0, 0);
    // Filled by updateAge(), since the constructor does not know the current time.
    age_ = new QLabel(this);
    age_->setObjectName("age");
    age_->setTextFormat(Qt::PlainText);
    QFont ageFont = age_->font();
    ageFont.setPointSizeF(ageFont.pointSizeF() * 0.85);
    age_->setFont(ageFont);
    Design::useSecondaryText(age_);
    footer->addWidget(age_);
    if (notification_.action) {
        const QString fixTitle = QString::fromStdString(std::string(notification_.action->title()));
        auto* fix = new QPushButton(fixTitle, this);
        fix->setObjectName("fix");
        fix->setToolTip(fixTitle);
        fix->setFont(ageFont);
        connect(fix, &QPushButton::clicked, this, [this] {
            // Each callback may be left empty; its button then does nothing.
            if (callbacks_.onFix) {
                callbacks_.onFix();
            }
        });
        // The alternative is offered only beside a main action. It joins the footer before `fix`
        // and so stands to its left, but it is created after it, so by default Tab reaches `fix`
        // first.
        if (const auto alternative = notification_.action->alternative()) {
            const QString alternativeTitle = QString::fromStdString(std::string(alternative->title()));
            auto* other = new QPushButton(alternativeTitle, this);
            other->setObjectName("alternativeFix");
            other->setToolTip(alternativeTitle);
            other->setFont(ageFont);
            connect(other, &QPushButton::clicked, this, [this] {
                if (callbacks_.onAlternative) {
                    callbacks_.onAlternative();
                }
            });
            footer->addWidget(other);
        }
        footer->addWidget(fix);
    }
    footer->addStretch();
    column->addLayout(footer);
    row->addLayout(column, 1);

    // An entry that cannot be dismissed gets no close button, so onDismiss is never called for it.
    if (notification_.isDismissible()) {
        auto* dismiss = new QToolButton(this);
        dismiss->setObjectName("dismiss");
        dismiss->setAutoRaise(true);
        dismiss->setIcon(symbolicIcon(QIcon::fromTheme("window-close-symbolic")));
        dismiss->setIconSize(QSize(9, 9));
        dismiss->setFixedSize(16, 16);
        dismiss->setToolTip(tr("Dismiss"));
        dismiss->setAccessibleName(tr("Dismiss"));
        connect(dismiss, &QToolButton::clicked, this, [this] {
            if (callbacks_.onDismiss) {
                callbacks_.onDismiss();
            }
        });
        row->addWidget(dismiss, 0, Qt::AlignTop);
    }
}

void NotificationRow::updateAge(std::chrono::system_clock::time_point now) {
    age_->setText(QString::fromStdString(notificationTexts::age(notification_.date, now)));
}

// An entry about the application itself has nothing to select: such a row ignores clicks and shows
// no highlight, as both mouseReleaseEvent() and paintEvent() ask here.
bool NotificationRow::isSelectable() const {
    return notification_.subject.type != NotificationSubject::Type::app;
}

void NotificationRow::enterEvent(QEnterEvent* event) {
    isHovering_ = true;
    update();
    QWidget::enterEvent(event);
}

void NotificationRow::leaveEvent(QEvent* event) {
    isHovering_ = false;
    update();
    QWidget::leaveEvent(event);
}

void NotificationRow::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the row does not count, so a press can be taken back by dragging away
    // before letting go.
    if (event->button() == Qt::LeftButton && isSelectable() && rect().contains(event->position().toPoint()) &&
        callbacks_.onSelect) {
        callbacks_.onSelect();
        // Returning here leaves the event accepted. The base class would ignore it, which passes
        // it on to the parent widget, as happens for the releases not handled here.
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void NotificationRow::paintEvent(QPaintEvent* event) {
    if (isHovering_ && isSelectable()) {
        QPainter painter(this);
        // The text colour at 5 % opacity darkens a light theme slightly and lightens a dark one,
        // so no separate colours are needed. Child widgets are painted after their parent, so the
        // highlight lies beneath the texts and buttons.
        QColor highlight = palette().color(QPalette::WindowText);
        highlight.setAlphaF(0.05);
        painter.fillRect(rect(), highlight);
    }
    QWidget::paintEvent(event);
}

} // namespace corvane
