#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

class AppUpdater;

// The program's version and, while a downloaded update waits, "Restart to Install Update";
// beneath, what happens to updates.
class UpdateSettings final : public QWidget {
    Q_OBJECT

public:
    explicit UpdateSettings(AppUpdater& updater, QWidget* parent = nullptr);

    QPushButton* installButton() const { return install_; }
    QLabel* caption() const { return caption_; }

private:
    void showState();

    AppUpdater& updater_;
    QPushButton* install_;
    QLabel* caption_;
};

} // namespace corvane
