/*
 * Holds an update's install callback until no window is open or the user asks, then runs it once.
 * The backend hands the callback to holdInstall, which tries it at once and otherwise sets
 * observingWindows_, so that each windowWillClose queues another try. Both installing paths take
 * the callback through takePendingInstall, so whichever runs first leaves nothing for the other.
 */
#include "app/state/AppUpdater.h"

#include "app/platform/UpdateBackend.h"
#include "app/state/AppSettings.h"
#include "core/notify/AppLog.h"

#include <QMetaObject>
#include <QPointer>

namespace corvane {

AppUpdater::AppUpdater(UpdateBackend& backend, AppSettings& settings, Windows windows, QObject* parent)
    : QObject(parent), backend_(backend), settings_(settings), windows_(std::move(windows)) {
    // A callback run after this object is destroyed finds the QPointer null and does nothing.
    QPointer<AppUpdater> self(this);
    backend_.start({.updateReady =
                        [self](std::string version, std::function<void()> install) {
                            if (self) {
                                self->holdInstall(version, std::move(install));
                            }
                        },
                    .willRelaunch =
                        [self] {
                            if (self) {
                                self->windows_.setQuitFromMenuBar();
                            }
                        }});
}

void AppUpdater::holdInstall(const std::string& version, std::function<void()> install) {
    pendingInstall_ = std::move(install);
    // The same version handed over again replaces the callback without a second signal.
    if (readyVersion_ != version) {
        readyVersion_ = version;
        Q_EMIT readyVersionChanged();
    }
    installWhenNoWindowOpen();
    if (pendingInstall_ && !observingWindows_) {
        observingWindows_ = true;
    }
}

void AppUpdater::windowWillClose() {
    if (!observingWindows_) {
        return;
    }
    // Called directly, the check could still count the closing window as open and leave the update
    // waiting.
    QMetaObject::invokeMethod(this, &AppUpdater::installWhenNoWindowOpen, Qt::QueuedConnection);
}

void AppUpdater::installWhenNoWindowOpen() {
    if (!pendingInstall_ || windows_.hasOpenWindow()) {
        return;
    }
    auto install = takePendingInstall();
    if (!install) {
        return;
    }
    AppLog::write("update: installing with no window open; relaunching in the menu bar");
    // The flag and the permission to quit come before install(), which ends the process.
    settings_.setRelaunchingInBackgroundForUpdate(true);
    windows_.setQuitFromMenuBar();
    install();
}

void AppUpdater::installNow() {
    auto install = takePendingInstall();
    if (!install) {
        return;
    }
    AppLog::write("update: installing on request");
    windows_.setQuitFromMenuBar();
    install();
}

// Empties the member before the caller runs the callback, so a second request gets none.
std::function<void()> AppUpdater::takePendingInstall() {
    observingWindows_ = false;
    return std::exchange(pendingInstall_, nullptr);
}

bool AppUpdater::offersUpdates() const {
    return backend_.offersUpdates();
}

std::string updateSettingsCaption(const AppUpdater& updater) {
    if (!updater.offersUpdates()) {
        return "Corvane is updated with your system’s packages.";
    }
    if (const auto& readyVersion = updater.readyVersion()) {
        return "Version " + *readyVersion +
               " is ready. Corvane installs it when its windows are closed, or now if you restart.";
    }
    return "Corvane updates itself when none of its windows are open.";
}

} // namespace corvane
