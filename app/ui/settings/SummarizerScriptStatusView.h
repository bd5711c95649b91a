#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

class LaunchStatus;

// Asks the user to set up or update the summariser script; follows the published script state
// (the section shows it only while the script is not installed and current).
class SummarizerScriptStatusView final : public QWidget {
    Q_OBJECT

public:
    explicit SummarizerScriptStatusView(LaunchStatus& launchStatus, QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    QPushButton* button() const { return button_; }

private:
    void refresh();

    LaunchStatus& launchStatus_;
    QLabel* title_;
    QPushButton* button_;
};

} // namespace corvane
