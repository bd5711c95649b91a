#pragma once

#include "app/state/CommandLineToolInstaller.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

// The `corvane` command's rows: Install or Remove, what the link's state means and, after a
// failed attempt, why. The state is read again each time the rows are shown.
class CommandLineToolSettings final : public QWidget {
    Q_OBJECT

public:
    CommandLineToolSettings(CommandLineToolPlaces places, QWidget* parent = nullptr);

    CommandLineToolInstaller& installer() { return installer_; }
    QPushButton* button() const { return button_; }
    QLabel* status() const { return status_; }
    QLabel* error() const { return error_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();

    CommandLineToolInstaller installer_;
    QPushButton* button_;
    QLabel* status_;
    QLabel* error_;
};

} // namespace corvane
