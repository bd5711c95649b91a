#pragma once

#include "core/notify/NotificationSubject.h"

#include <QWidget>

#include <functional>

class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace corvane {

class LaunchStatus;
class NotificationRow;

// The popover's content: a header with "Clear Errors", then one row per published entry, or
// a check mark and "Nothing needs your attention.". Redrawn whenever the list is published.
class NotificationCentreList final : public QWidget {
    Q_OBJECT

public:
    using SelectCallback = std::function<void(const NotificationSubject&)>;

    NotificationCentreList(LaunchStatus& state, SelectCallback onSelect, std::function<void()> onFix,
                           QWidget* parent = nullptr);

    static constexpr int listWidth = 380;
    static constexpr int maximumListHeight = 420;

private:
    void rebuild();
    void updateAges();

    LaunchStatus& state_;
    SelectCallback onSelect_;
    std::function<void()> onFix_;
    QPushButton* clearErrors_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    QScrollArea* scroll_;
    QWidget* empty_;
    QTimer* ageTimer_;
};

} // namespace corvane
