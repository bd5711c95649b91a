#include "app/state/MenuBarModel.h"

#include "app/state/LaunchStatus.h"

#include <QPointer>
#include <QTimer>

namespace corvane {

MenuBarModel::MenuBarModel(LaunchStatus& launchStatus, Scheduler scheduler, CaptionCalendar calendar,
                           QObject* parent)
    : QObject(parent), launchStatus_(launchStatus), scheduler_(std::move(scheduler)),
      calendar_(std::move(calendar)) {
    if (!scheduler_) {
        scheduler_ = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            QTimer::singleShot(delay, Qt::PreciseTimer, this, std::move(work));
        };
    }
    // Exactly the properties the snapshot reads, the per-Smart-Folder dates included.
    connectEach(launchStatus_.notifications(), {&Notifications::notificationsChanged}, this,
                &MenuBarModel::scheduleUpdate);
    connectEach(launchStatus_.smartFolders(), {&SmartFolders::mappingsChanged}, this,
                &MenuBarModel::scheduleUpdate);
    connectEach(launchStatus_.accounts(), {&Accounts::accountsChanged}, this, &MenuBarModel::scheduleUpdate);
    connectEach(launchStatus_.storage(), {&StorageState::storagePhaseChanged}, this,
                &MenuBarModel::scheduleUpdate);
    connectEach(launchStatus_.syncStatus(),
                {&SyncStatus::isSyncPausedChanged, &SyncStatus::isOfflineChanged,
                 &SyncStatus::lastSyncAtChanged, &SyncStatus::lastSyncByAccountChanged,
                 &SyncStatus::syncingMappingIdsChanged, &SyncStatus::writingFilesMappingIdsChanged},
                this, &MenuBarModel::scheduleUpdate);
    update();
}

MenuBarModel::Snapshot MenuBarModel::makeSnapshot(const LaunchStatus& state,
                                                  const CaptionCalendar& calendar) {
    const bool ready = state.storage().storagePhase().isReady();
    Snapshot snapshot;
    if (ready) {
        snapshot.notifications = state.notifications().notifications();
    }
    snapshot.status = MenuBarStatus(ready, state.syncStatus().isSyncPaused(), snapshot.notifications);
    if (ready) {
        snapshot.captions = MenuBarCaptions::make(state, calendar);
    }
    return snapshot;
}

void MenuBarModel::update() {
    lastUpdate_ = launchStatus_.clock().now();
    Snapshot next = makeSnapshot(launchStatus_, calendar_);
    if (next == snapshot_) {
        return;
    }
    snapshot_ = std::move(next);
    Q_EMIT snapshotChanged();
}

void MenuBarModel::scheduleUpdate() {
    if (scheduled_) {
        return;
    }
    std::chrono::milliseconds delay{0};
    if (lastUpdate_) {
        const auto due = *lastUpdate_ + throttle;
        const auto now = launchStatus_.clock().now();
        if (due > now) {
            delay = std::chrono::ceil<std::chrono::milliseconds>(due - now);
        }
    }
    scheduled_ = true;
    scheduler_(delay, [self = QPointer<MenuBarModel>(this)] {
        if (!self) {
            return;
        }
        self->scheduled_ = false;
        self->update();
    });
}

} // namespace corvane
