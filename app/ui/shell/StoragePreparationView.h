#pragma once

#include "app/state/StoragePhase.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace corvane {

// The main window's pane while storage is not ready: blank while preparing; when preparing
// failed, what happened, the error's text (selectable) and a Retry button.
class StoragePreparationView final : public QWidget {
    Q_OBJECT

public:
    explicit StoragePreparationView(std::function<void()> retry, QWidget* parent = nullptr);

    void setPhase(const StoragePhase& phase);

    QPushButton* retryButton() const { return retryButton_; }
    QLabel* messageLabel() const { return message_; }

private:
    std::function<void()> retry_;
    QWidget* failure_;
    QLabel* message_;
    QPushButton* retryButton_;
};

} // namespace corvane
