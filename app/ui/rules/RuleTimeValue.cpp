/*
 * Builds the controls for one received-date condition in the constructor and hands each choice to
 * onChange_, leaving range_ as it was. A LastDays range gets a menu of counts, while After and
 * Before get a button that opens a calendar. An Other range gets a plain label, and received_,
 * kindMenu_ and value_ stay null, which the later methods test for. The clock is held by
 * reference, so it must outlive the widget.
 */
#include "app/ui/rules/RuleTimeValue.h"

#include "app/ui/kit/Design.h"
#include "app/ui/rules/RuleControls.h"
#include "app/ui/rules/RuleDesign.h"
#include "app/ui/rules/RuleTimeChoices.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

namespace corvane {

RuleTimeValue::RuleTimeValue(RuleTimeRange range, std::function<void(const RuleTimeRange&)> onChange,
                             Clock& clock, QWidget* parent)
    : QWidget(parent), range_(std::move(range)), onChange_(std::move(onChange)), clock_(clock) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    // The parameter has been moved into range_, so the code from here on has to read the member.
    if (const auto* other = std::get_if<RuleTimeRange::Other>(&range_.kind)) {
        const QString text = QString::fromStdString(other->text);
        auto* label = new QLabel(tr("Received ") + text, this);
        label->setTextFormat(Qt::PlainText);
        label->setToolTip(tr("Received ") + text +
                          tr(". Corvane can’t edit this condition; remove it to choose another."));
        row->addWidget(label);
        return;
    }

    received_ = new QLabel(tr("received"), this);
    Design::useSecondaryText(received_);
    row->addWidget(received_);

    kindMenu_ = new RuleMenuButton(ruleTime::kindWord(range_), this);
    kindMenu_->setToolTip(tr("Match mail received in the last few days, after a day or before a day"));
    auto* kinds = new QMenu(kindMenu_);
    auto report = [this](RuleTimeRange next) { onChange_(next); };
    connect(kinds->addAction(tr("Received in the Last…")), &QAction::triggered, this,
            [this, report] { report(ruleTime::receivedInTheLast(range_)); });
    // The clock is read when the item is chosen, not when the row is built, so a row left open
    // past midnight uses the new day.
    connect(kinds->addAction(tr("Received After…")), &QAction::triggered, this,
            [this, report] { report(ruleTime::receivedAfter(range_, clock_.now())); });
    connect(kinds->addAction(tr("Received Before…")), &QAction::triggered, this,
            [this, report] { report(ruleTime::receivedBefore(range_, clock_.now())); });
    kindMenu_->setMenu(kinds);
    row->addWidget(kindMenu_);

    if (const auto* last = std::get_if<RuleTimeRange::LastDays>(&range_.kind)) {
        // The button shows the range's own count even when the menu doesn't offer it: 45 reads "45
        // days" beside choices such as 30 and 90.
        value_ = new RuleMenuButton(ruleTime::dayCountText(last->days), this);
        value_->setToolTip(tr("Choose how many days"));
        auto* counts = new QMenu(value_);
        for (const auto days : ruleTime::dayCountChoices) {
            connect(counts->addAction(ruleTime::dayCountText(days)), &QAction::triggered, this,
                    [report, days] { report(RuleTimeRange{RuleTimeRange::LastDays{days}}); });
        }
        value_->setMenu(counts);
    } else {
        value_ = new RuleMenuButton(ruleTime::formattedDate(ruleTime::shownDate(range_, clock_.now())), this);
        value_->setToolTip(tr("Choose the day"));
        value_->setPopupMode(QToolButton::DelayedPopup);
        connect(value_, &QToolButton::clicked, this, [this] { openCalendar(); });
    }
    row->addWidget(value_);
}

// Returns null for a day count or an Other range, which have no calendar. The popup deletes itself
// on closing, so a caller must not keep the pointer beyond that.
QWidget* RuleTimeValue::openCalendar() {
    if (!value_ || std::holds_alternative<RuleTimeRange::LastDays>(range_.kind)) {
        return nullptr;
    }
    // Owned by the window, not the row: every pick redraws the rule, and the calendar stays open.
    auto* popup = new QWidget(window(), Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QHBoxLayout(popup);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* calendar = new QCalendarWidget(popup);
    calendar->setAccessibleName(tr("Day"));
    calendar->setSelectedDate(ruleTime::shownDate(range_, clock_.now()));
    layout->addWidget(calendar);
    const bool before = std::holds_alternative<RuleTimeRange::Before>(range_.kind);
    // The handler holds copies of the callback and the kind and is tied to the popup, so it
    // doesn't depend on this row still existing.
    connect(calendar, &QCalendarWidget::clicked, popup, [onChange = onChange_, before](QDate day) {
        // The day is left empty because withPickedDay replaces it.
        const RuleTimeRange kind =
            before ? RuleTimeRange{RuleTimeRange::Before{}} : RuleTimeRange{RuleTimeRange::After{}};
        onChange(ruleTime::withPickedDay(kind, day));
    });
    popup->move(value_->mapToGlobal(QPoint(0, value_->height())));
    popup->show();
    return popup;
}

// Computed from the parts because a layout leaves a hidden label out of its hint, which would move
// the threshold in resizeEvent. With menus 150 wide and a word 50 wide this gives 150 + 4 + 50 =
// 204, the 4 being the row's spacing.
QSize RuleTimeValue::sizeHint() const {
    if (!received_) {
        return QWidget::sizeHint();
    }
    const QSize compact = minimumSizeHint();
    return {compact.width() + 4 + received_->sizeHint().width(), compact.height()};
}

QSize RuleTimeValue::minimumSizeHint() const {
    if (!received_) {
        return QWidget::minimumSizeHint();
    }
    const QSize kind = kindMenu_->sizeHint();
    const QSize value = value_->sizeHint();
    return {kind.width() + 4 + value.width(), std::max(kind.height(), value.height())};
}

void RuleTimeValue::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The word "received" goes first when the row is narrow; both menus stay whole.
    if (received_) {
        // With a full width of 204, the word shows at 204 and is hidden at 203.
        received_->setVisible(width() >= sizeHint().width());
    }
}

} // namespace corvane
