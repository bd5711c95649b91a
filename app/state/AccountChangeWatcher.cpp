#include "app/state/AccountChangeWatcher.h"

#include "app/state/OnGuiThread.h"
#include "app/state/SnapshotReads.h"
#include "app/state/StorageState.h"
#include "core/notify/AppLog.h"

#include <QCoroTask>

namespace corvane {

AccountChangeWatcher::AccountChangeWatcher(const StorageState& storage, SnapshotReads& snapshotReads)
    : storage_(storage), snapshotReads_(snapshotReads) {}

void AccountChangeWatcher::observe() {
    if (observer_ || !storage_.storagePaths()) {
        return;
    }
    QPointer<AccountChangeWatcher> self(this);
    try {
        observer_ = std::make_unique<ChangeNotification::Observer>(storage_.storagePaths()->root, [self] {
            onGuiThread(self, [](AccountChangeWatcher& watcher) { watcher.handleChanged(); });
        });
    } catch (const std::exception& error) {
        AppLog::write(LogMessage::of("sync: cannot watch for other processes' changes: ", logError(error)));
    }
}

void AccountChangeWatcher::handleChanged() {
    // A burst of signals folds into the read in flight and one more after it.
    if (reloadRunning_) {
        reloadAgain_ = true;
        return;
    }
    reloadRunning_ = true;
    [](QPointer<AccountChangeWatcher> self) -> QCoro::Task<> {
        do {
            self->reloadAgain_ = false;
            AppLog::write("sync: another process changed the accounts");
            SnapshotReads& reads = self->snapshotReads_;
            QPointer<SnapshotReads> alive(&reads);
            co_await reads.reloadAccounts();
            if (!self || !alive) {
                co_return;
            }
            reads.requestReload();
        } while (self->reloadAgain_);
        self->reloadRunning_ = false;
    }(this);
}

} // namespace corvane
