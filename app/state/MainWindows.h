#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <string_view>
#include <vector>

namespace corvane {

class AppSettings;
class WindowSystem;

// The registry of main windows: brings one forward or opens one from anywhere, tells when the
// last window has closed, closes the first window of a background launch, and keeps the
// activation policy: "regular" while a window is on screen, "accessory" (tray only) when none
// is and the tray item is shown. Linux has no Dock, so the policy is bookkeeping and a log line.
class MainWindows final : public QObject {
    Q_OBJECT

public:
    enum class ActivationPolicy { regular, accessory };
    using OpenWindowAction = std::function<void()>;

    // `trayAvailable` says whether the desktop can show a tray item at all: only then does the
    // "showMenuBarExtra" setting count as an item shown, so that no launch leaves an invisible
    // process behind.
    MainWindows(WindowSystem& windowSystem, AppSettings& settings, std::function<bool()> trayAvailable,
                QObject* parent = nullptr);

    void registerWindow(QObject* window);
    void observeWindows();
    // True when a main window is shown or being opened.
    bool openMainWindow();
    void closeWindows();

    std::vector<QObject*> visibleWindows() const;
    bool hasOpenWindow() const;
    bool hasRegisteredWindow() const;
    bool isFrontmostWithVisibleWindow() const;
    std::vector<QObject*> registeredWindows() const;

    void windowWillClose(QObject* window);
    void updateActivationPolicy(QObject* closing);
    void setActivationPolicy(ActivationPolicy policy);
    ActivationPolicy activationPolicy() const { return policy_; }
    bool isMenuBarItemShown() const;

    void setOpenWindowAction(OpenWindowAction action) { openWindowAction_ = std::move(action); }
    bool suppressNextWindow = false;
    bool quitFromMenuBar = false;

Q_SIGNALS:
    // A window of the application is about to close.
    void windowClosing();
    // A window closed and none is left on screen (main, Settings or conversation window). Sent
    // once the close has taken effect, so a close that was refused sends nothing.
    void lastWindowClosed();

private:
    void dropGone(QObject* also = nullptr);
    bool isOtherTitledWindowOnScreen(QObject* closing) const;
    void checkLastWindowClosed();

    WindowSystem& windowSystem_;
    AppSettings& settings_;
    std::function<bool()> trayAvailable_;
    std::vector<QPointer<QObject>> windows_;
    OpenWindowAction openWindowAction_;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    bool observing_ = false;
    bool lastWindowCheckQueued_ = false;
};

std::string_view toString(MainWindows::ActivationPolicy policy);

} // namespace corvane
