#pragma once

#include "app/ui/kit/ElidedLabel.h"
#include "core/notify/AppNotification.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace corvane {

class LaunchStatus;

// One in-app notification at the top of a detail pane: its title, for errors a short detail,
// the button that fixes it, and for dismissible ones a dismiss button. A long name in the title
// (its Smart Folder's, its account's, looked up in the state) is cut, never the sentence.
class ProblemBanner final : public QWidget {
public:
    struct Actions {
        std::function<void(const AppNotification&)> activate;
        std::function<void(const AppNotification&)> dismiss;
    };

    ProblemBanner(AppNotification notification, const LaunchStatus& state, Actions actions,
                  QWidget* parent = nullptr);

    const AppNotification& notification() const { return notification_; }
    // The fix button's caption for an action; empty when it has none.
    static QString fixCaption(const NotificationAction& action);

    ElidedLabel* titleLabel() const { return title_; }
    ElidedLabel* detailLabel() const { return detail_; }
    QPushButton* fixButton() const { return fix_; }
    // The action's alternative, when it has one.
    QPushButton* alternativeButton() const { return alternative_; }
    QToolButton* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppNotification notification_;
    Actions actions_;
    ElidedLabel* title_ = nullptr;
    ElidedLabel* detail_ = nullptr;
    QPushButton* fix_ = nullptr;
    QPushButton* alternative_ = nullptr;
    QToolButton* dismiss_ = nullptr;
};

} // namespace corvane
