#pragma once

#include "app/ui/window/MailColumnPorts.h"

#include <QMainWindow>

#include <functional>

namespace corvane {

class AppDelegate;
class LaunchStatus;
class MainWindowRoot;
class MainWindows;
class WindowNavigation;

// One main window, 1120 × 720 by default or the size the user gave one last, within its screen.
// Its File menu holds New Window (Ctrl+Alt+N), Settings, Close Window and Quit (Ctrl+Q, through
// the quit rules). It is deleted when closed.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    // What a main window reaches of the application that owns it.
    struct Services {
        LaunchStatus& state;
        WindowNavigation& navigation;
        MainWindows& mainWindows;
        AppDelegate& delegate;
        MailColumnPorts mailColumnPorts;
        std::function<void()> openNewWindow;
        std::function<void()> showSettings;
    };

    explicit MainWindow(Services services, QWidget* parent = nullptr);

    MainWindowRoot* root() const { return root_; }
    QAction* quitAction() const { return quitAction_; }

    static constexpr int defaultWidth = 1120;
    static constexpr int defaultHeight = 720;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Services services_;
    MainWindowRoot* root_;
    QAction* quitAction_;
    bool shown_ = false;
};

} // namespace corvane
