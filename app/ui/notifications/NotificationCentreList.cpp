/*
 * Shows the published notifications as a column of rows that is built anew on each change. The
 * constructor lays out the fixed parts once, then rebuild() replaces the rows, switches between
 * the scroll area and the empty message, and fits the height to the content. Clicks in a row go to
 * the shared state, which publishes a new list through notificationsChanged and so leads back to
 * rebuild(). Between rebuilds, a timer refreshes the age texts alone.
 */
#include "app/ui/notifications/NotificationCentreList.h"

#include "app/state/LaunchStatus.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/FocusRingButton.h"
#include "app/ui/kit/PaletteFollower.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/notifications/NotificationRow.h"
#include "core/notify/AppNotification.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

QFrame* divider(QWidget* parent, int indent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    line->setContentsMargins(indent, 0, 0, 0);
    return line;
}

} // namespace

// `onSelect` must be callable, since the rows call it without a check; an empty `onFix` is
// skipped.
NotificationCentreList::NotificationCentreList(LaunchStatus& state, SelectCallback onSelect,
                                               std::function<void()> onFix, QWidget* parent)
    : QWidget(parent), state_(state), onSelect_(std::move(onSelect)), onFix_(std::move(onFix)) {
    setFixedWidth(listWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 10, 14, 10);
    auto* title = new QLabel(tr("Notifications"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch();
    clearErrors_ = new FocusRingButton(tr("Clear Errors"), this);
    clearErrors_->setObjectName("clearErrors");
    clearErrors_->setFlat(true);
    clearErrors_->setToolTip(tr("Dismiss every error that doesn’t need you"));
    connect(clearErrors_, &QPushButton::clicked, this,
            [this] { state_.notifications().clearNotificationErrors(); });
    header->addWidget(clearErrors_);
    stack->addLayout(header);
    stack->addWidget(divider(this, 0));

    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    rows_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    scroll_ = new QScrollArea(this);
    // Not a Tab stop of its own: it scrolls to whatever control inside takes the focus.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setObjectName("rows");
    scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the rows take the width of the viewport, so their texts wrap instead of running out
    // sideways, where no scroll bar is offered.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(rows_);
    stack->addWidget(scroll_);

    empty_ = new QWidget(this);
    empty_->setObjectName("empty");
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setContentsMargins(0, 28, 0, 28);
    emptyLayout->setSpacing(8);
    auto* check = new QLabel(empty_);
    showSymbol(check, symbolicIcon(QIcon::fromTheme("emblem-ok-symbolic")), QSize(28, 28));
    check->setAlignment(Qt::AlignHCenter);
    auto* nothing = new QLabel(tr("Nothing needs your attention."), empty_);
    nothing->setAlignment(Qt::AlignHCenter);
    Design::useSecondaryText(nothing);
    emptyLayout->addWidget(check);
    emptyLayout->addWidget(nothing);
    stack->addWidget(empty_);

    ageTimer_ = new QTimer(this);
    // The age texts count in minutes at their finest, so one tick a minute is enough.
    ageTimer_->setInterval(std::chrono::seconds(60));
    connect(ageTimer_, &QTimer::timeout, this, &NotificationCentreList::updateAges);
    ageTimer_->start();

    connect(&state_.notifications(), &Notifications::notificationsChanged, this,
            &NotificationCentreList::rebuild);
    // Comes last because it uses the button, the rows, the scroll area and the empty message made
    // above.
    rebuild();
}

void NotificationCentreList::rebuild() {
    // A row's own button may be what asked for this rebuild: rows leave now and go later.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Without a parent the old row is no longer found by updateAges(), although it lives
            // on until the event loop deletes it. Deleting it at once would destroy a button that
            // is still inside its clicked() signal.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // Deletes just the layout's wrapper; the widget has its own deferred deletion, and the
        // stretch at the end has no widget.
        delete item;
    }
    const auto& notifications = state_.notifications().notifications();
    clearErrors_->setVisible(std::any_of(notifications.begin(), notifications.end(),
                                         [](const AppNotification& n) { return n.isDismissible(); }));
    for (const auto& entry : notifications) {
        auto* row = new NotificationRow(
            entry,
            {.onSelect = [this, subject = entry.subject] { onSelect_(subject); },
             .onFix =
                 [this, entry] {
                     // `entry` is the lambda's own copy, so it stays valid if activating it
                     // publishes a new list and the row is replaced.
                     state_.notificationFixes().activateNotification(entry);
                     if (onFix_) {
                         onFix_();
                     }
                 },
             .onAlternative =
                 [this, entry] {
                     AppNotification chosen = entry;
                     // The action is present here because the row makes the alternative button
                     // only for an entry whose action has an alternative.
                     chosen.action = entry.action->alternative();
                     state_.notificationFixes().activateNotification(chosen);
                     if (onFix_) {
                         onFix_();
                     }
                 },
             .onDismiss = [this, entry] { state_.notifications().dismissNotification(entry); }},
            rows_);
        rowsLayout_->addWidget(row);
        // A divider goes between rows and not after the last. Its indent of 44 is the row's left
        // margin 14, the icon's width 20 and the spacing 10, so the line starts where the texts
        // do.
        if (entry.id != notifications.back().id) {
            rowsLayout_->addWidget(divider(rows_, 44));
        }
    }
    rowsLayout_->addStretch();
    // New rows have an empty age label until this call, so it comes before the height is measured.
    updateAges();
    scroll_->setVisible(!notifications.empty());
    empty_->setVisible(notifications.empty());
    // Titles and details wrap: the rows' height is the one they take in the list's width, so a
    // few rows never scroll.
    rows_->ensurePolished();
    const int wrappedHeight = rows_->heightForWidth(listWidth);
    // heightForWidth() gives -1 when nothing in the layout depends on the width, and the size hint
    // stands in. Rows needing 310 get 310 and do not scroll; rows needing 900 are held to 420 and
    // do.
    const int rowsHeight = wrappedHeight >= 0 ? wrappedHeight : rows_->sizeHint().height();
    scroll_->setFixedHeight(std::min(rowsHeight, maximumListHeight));
    adjustSize();
}

void NotificationCentreList::updateAges() {
    const auto now = state_.clock().now();
    // The search is by type, so the dividers among the rows are passed over.
    for (auto* row : rows_->findChildren<NotificationRow*>()) {
        row->updateAge(now);
    }
}

} // namespace corvane
