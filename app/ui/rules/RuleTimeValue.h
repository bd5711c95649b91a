#pragma once

// moc cannot parse the standard library headers these bring in; it needs none of them.
#ifndef Q_MOC_RUN
#include "core/platform/Clock.h"
#include "core/rules/RuleDraft.h"
#endif

#include <QWidget>

#include <functional>

class QLabel;

namespace corvane {

class RuleMenuButton;

// The editable body of a received-date condition: "received", the kind menu and the value
// (a day count menu or a day button with a calendar). It reports every choice and changes nothing.
class RuleTimeValue final : public QWidget {
    Q_OBJECT
public:
    RuleTimeValue(RuleTimeRange range, std::function<void(const RuleTimeRange&)> onChange, Clock& clock,
                  QWidget* parent = nullptr);

    RuleMenuButton* kindMenu() const { return kindMenu_; }
    RuleMenuButton* valueControl() const { return value_; }
    // Opens the calendar of an after or before range; it stays open while days are picked.
    QWidget* openCalendar();

    // Wide with the word "received", compact without it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    RuleTimeRange range_;
    std::function<void(const RuleTimeRange&)> onChange_;
    Clock& clock_;
    QLabel* received_ = nullptr;
    RuleMenuButton* kindMenu_ = nullptr;
    RuleMenuButton* value_ = nullptr;
};

} // namespace corvane
