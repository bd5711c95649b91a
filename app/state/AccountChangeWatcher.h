#pragma once

#include "core/storage/ChangeNotification.h"

#include <QObject>

#include <memory>

namespace corvane {

class SnapshotReads;
class StorageState;

// Follows another process's ".changed" signal under the storage root: each one re-reads the
// accounts, then everything. Bound to the GUI thread.
class AccountChangeWatcher final : public QObject {
    Q_OBJECT

public:
    AccountChangeWatcher(const StorageState& storage, SnapshotReads& snapshotReads);

    // Once per process; a root that cannot be watched is logged, and a later call tries again.
    void observe();
    bool isObserving() const { return observer_ != nullptr; }

private:
    void handleChanged();

    const StorageState& storage_;
    SnapshotReads& snapshotReads_;
    std::unique_ptr<ChangeNotification::Observer> observer_;
    bool reloadRunning_ = false;
    bool reloadAgain_ = false;
};

} // namespace corvane
