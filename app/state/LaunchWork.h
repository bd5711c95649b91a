#pragma once

#include "core/model/Records.h"
#include "core/storage/AccountRemovalMarks.h"
#include "core/storage/StoragePaths.h"

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

class Accounts;
class AppDatabase;
class Notifications;
class SignIn;
class SmartFolders;
class SnapshotReads;
class StartTask;
class StateActions;
class StorageState;
class SummarizationController;
class SyncController;
class WorkerPool;
struct CommandLineToolPlaces;

// Start-up: opening the storage and repairing what an interrupted run left, the first snapshot,
// then once per process the launch work (unfinished account removals, labels, the first syncs).
class LaunchWork final : public QObject {
    Q_OBJECT

public:
    struct Owners {
        StorageState& storage;
        SignIn& signIn;
        Accounts& accounts;
        SmartFolders& smartFolders;
        Notifications& notifications;
        SnapshotReads& snapshotReads;
    };
    // The controllers are made on first use by whoever holds them; the actions may be absent.
    struct Links {
        std::function<SyncController&()> sync;
        std::function<SummarizationController&()> summarization;
        std::function<StateActions*()> actions;
        std::function<const CommandLineToolPlaces&()> commandLineTool;
    };
    LaunchWork(Owners owners, Links links, WorkerPool& workers, const Environment& variables);
    ~LaunchWork() override;

    // Every caller of start() shares one run of prepare(); prepare() itself runs the sequence
    // again (the storage-preparation screen's Retry and the notification's fix).
    QCoro::Task<> start();
    QCoro::Task<> prepare();
    bool didStartLaunchWork() const { return didStartLaunchWork_; }

private:
    // On a worker, before the state publishes anything from the store: an "evicting" status left
    // by a run that ended mid-way goes back to "active" ("syncing" stays: the launch work runs
    // the full sync it stands for).
    static void repairTransientStatuses(const AppDatabase& database);
    void failPreparing(const std::exception_ptr& error);
    QCoro::Task<> runLaunchWork();

    Owners owners_;
    Links links_;
    WorkerPool& workers_;
    const Environment& variables_;
    std::unique_ptr<StartTask> startTask_;
    bool didStartLaunchWork_ = false;
    // Read with the repair at start-up; the launch work finishes them first.
    std::vector<AccountRemovalMark> unfinishedAccountRemovals_;
};

} // namespace corvane
