#pragma once

#include "core/notify/AppNotification.h"

#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;

namespace corvane {

// One entry of the notification list: icon, title, detail, age, fix and dismiss buttons. Every
// text from the entry is shown as plain text: titles and details carry error texts and command
// output that must never render as markup.
class NotificationRow final : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void()> onSelect;
        std::function<void()> onFix;
        // The action's alternative ("Choose Folder…" beside "Try Again").
        std::function<void()> onAlternative;
        std::function<void()> onDismiss;
    };

    NotificationRow(AppNotification notification, Callbacks callbacks, QWidget* parent = nullptr);

    const AppNotification& notification() const { return notification_; }
    void updateAge(std::chrono::system_clock::time_point now);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isSelectable() const;

    AppNotification notification_;
    Callbacks callbacks_;
    QLabel* age_;
    bool isHovering_ = false;
};

} // namespace corvane
