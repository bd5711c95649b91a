#pragma once

#include "app/ui/notifications/NotificationCentreList.h"

#include <QFrame>
#include <QPointer>
#include <QToolButton>

namespace corvane {

// The main window's bell with a count badge ("99+" from 100 on); it opens the notification
// list in a popover below itself. Picking an entry or starting a fix closes the popover.
class NotificationsToolbarButton final : public QToolButton {
    Q_OBJECT

public:
    NotificationsToolbarButton(LaunchStatus& state, NotificationCentreList::SelectCallback onSelect,
                               QWidget* parent = nullptr);

    bool isPresented() const;
    void setPresented(bool presented);
    // The popover, while shown.
    QFrame* popover() const { return popover_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateTexts();

    LaunchStatus& state_;
    NotificationCentreList::SelectCallback onSelect_;
    QPointer<QFrame> popover_;
};

} // namespace corvane
