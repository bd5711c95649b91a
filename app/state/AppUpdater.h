#pragma once

#include <QObject>

#include <functional>
#include <optional>
#include <string>

namespace corvane {

class AppSettings;
class UpdateBackend;

// The single self-updater: a downloaded update is installed only when no Corvane window is
// open (relaunching in the tray), or at once when the user asks for it.
class AppUpdater final : public QObject {
    Q_OBJECT

public:
    struct Windows {
        // A main window, or another titled window on screen or minimised.
        std::function<bool()> hasOpenWindow;
        // Lets the quit that the install causes go through.
        std::function<void()> setQuitFromMenuBar;
    };

    // Starts the backend at once.
    AppUpdater(UpdateBackend& backend, AppSettings& settings, Windows windows, QObject* parent = nullptr);

    // The version that is downloaded and waiting; never cleared (installing ends the process).
    const std::optional<std::string>& readyVersion() const { return readyVersion_; }

    void holdInstall(const std::string& version, std::function<void()> install);
    void installWhenNoWindowOpen();
    void installNow();
    std::function<void()> takePendingInstall();
    bool isWaitingForWindows() const { return observingWindows_; }
    // False where the system's packages update Corvane.
    bool offersUpdates() const;

public Q_SLOTS:
    // A window is about to close; checked again once the close has been handled.
    void windowWillClose();

Q_SIGNALS:
    void readyVersionChanged();

private:
    UpdateBackend& backend_;
    AppSettings& settings_;
    Windows windows_;
    std::optional<std::string> readyVersion_;
    std::function<void()> pendingInstall_;
    bool observingWindows_ = false;
};

// The update settings' caption for a ready version, or for none; one line of its own where the
// system's packages bring updates.
std::string updateSettingsCaption(const AppUpdater& updater);

} // namespace corvane
