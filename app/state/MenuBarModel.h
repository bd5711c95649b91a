#pragma once

// Qt first: moc reads the standard headers only after its own.
// clang-format off
#include <QObject>
// clang-format on

#include "app/state/MenuBarCaptions.h"
#include "core/notify/AppNotification.h"
#include "core/notify/MenuBarStatus.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace corvane {

class Clock;
class LaunchStatus;

// What the tray item and its menu show, rebuilt from the state at most once a second and
// published only when it changed, so the tray redraws only for what it shows.
class MenuBarModel final : public QObject {
    Q_OBJECT

public:
    struct Snapshot {
        MenuBarStatus status{false, false, {}};
        std::vector<AppNotification> notifications;
        std::optional<MenuBarCaptions> captions;

        bool operator==(const Snapshot&) const = default;
    };

    // Runs `work` on the GUI thread after `delay`; tests drive it by hand.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

    // The default scheduler is a precise single-shot timer; `calendar` writes the caption's times.
    explicit MenuBarModel(LaunchStatus& launchStatus, Scheduler scheduler = {},
                          CaptionCalendar calendar = CaptionCalendar::current(), QObject* parent = nullptr);

    const Snapshot& snapshot() const { return snapshot_; }

    // Rebuilds now and publishes a changed snapshot.
    void update();
    // Asks for a rebuild: at once after a quiet second, else one second after the last one.
    void scheduleUpdate();

    static Snapshot makeSnapshot(const LaunchStatus& state, const CaptionCalendar& calendar);

    static constexpr std::chrono::milliseconds throttle{1000};

Q_SIGNALS:
    void snapshotChanged();

private:
    LaunchStatus& launchStatus_;
    Scheduler scheduler_;
    CaptionCalendar calendar_;
    Snapshot snapshot_;
    bool scheduled_ = false;
    std::optional<std::chrono::system_clock::time_point> lastUpdate_;
};

} // namespace corvane
