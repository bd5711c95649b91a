#pragma once

#include <QMainWindow>

namespace corvane {

class CorvaneApp;
class MainWindowRoot;

// One main window, 1120 × 720 by default, never restored from an earlier run. Its File menu
// holds New Window (Ctrl+Alt+N), Settings, Close Window and Quit (Ctrl+Q, through the quit
// rules). It is deleted when closed.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(CorvaneApp& app, QWidget* parent = nullptr);

    MainWindowRoot* root() const { return root_; }
    QAction* quitAction() const { return quitAction_; }

    static constexpr int defaultWidth = 1120;
    static constexpr int defaultHeight = 720;

protected:
    void showEvent(QShowEvent* event) override;

private:
    CorvaneApp& app_;
    MainWindowRoot* root_;
    QAction* quitAction_;
    bool shown_ = false;
};

} // namespace corvane
