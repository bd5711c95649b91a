#pragma once

#include "app/state/AppSnapshot.h"
#include "app/state/UserActionState.h"
#include "core/model/Records.h"
#include "core/platform/Clock.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane {

class Accounts;
class Downloads;
class MailLists;
class Notifications;
class OutputFolders;
class SmartFolders;
class StorageState;
class Summaries;
class SummarizationController;
class SyncController;
class WorkerPool;

// The reads of the store that the published state comes from: the coalesced snapshot read and
// what it publishes to each owner, the accounts-only read, and the change counts that tell
// whether the store moved on since. The read tokens keep a late read from undoing a newer one.
class SnapshotReads final : public QObject, public StateReload {
    Q_OBJECT

public:
    using TimePoint = std::chrono::system_clock::time_point;

    struct Owners {
        StorageState& storage;
        Accounts& accounts;
        SmartFolders& smartFolders;
        OutputFolders& outputFolders;
        Downloads& downloads;
        Summaries& summaries;
        Notifications& notifications;
        MailLists& mailLists;
    };
    // The controllers are made on first use by whoever holds them; the summariser may be absent.
    struct Links {
        std::function<SyncController&()> sync;
        std::function<SummarizationController*()> summarization;
    };
    SnapshotReads(Owners owners, Links links, WorkerPool& workers, Clock& clock);
    ~SnapshotReads() override;

    // One coalesced snapshot read; gives the load's error, none on success or without a database.
    QCoro::Task<RefreshResult> refreshSnapshot() override;
    void apply(AppSnapshot snapshot, std::int64_t readToken);
    // Awaits one refresh and reports its failure as "Couldn’t load your Smart Folders".
    QCoro::Task<> reload() override;
    void requestReload() override;
    // At most one refresh a second for long work making progress; its outcome is ignored.
    void reloadForProgress();
    // Accounts and labels only; a failing read changes and reports nothing.
    QCoro::Task<> reloadAccounts();
    // A just-connected account and its labels, published under a fresh read token.
    void insertConnectedAccount(const AccountRecord& account,
                                const std::vector<LabelRecord>& labels) override;
    SyncController& sync() override { return links_.sync(); }

    // Whether what the published snapshot, and apart from it the published accounts, were read
    // from changed since (as DatabasePool::changeCount counts changes), asked on a worker; both
    // when that cannot be told.
    struct StoredChanges {
        bool snapshot = true;
        bool accounts = true;
    };
    QCoro::Task<StoredChanges> storedChangesSincePublished();
    std::int64_t accountsReadsStarted() const { return accountsReadsStarted_; }
    std::int64_t accountsReadApplied() const { return accountsReadApplied_; }

    // Whoever still waits for a read gets an empty result rather than a cancelled future.
    void answerWaiters();

    static constexpr std::string_view storageReportKey = "storage";
    static constexpr std::string_view storageReportTitle = "Couldn’t load your Smart Folders";

private:
    // A new database starts a new snapshot cache, and nothing is known of what was published.
    void followDatabase();
    static QCoro::Task<> readSnapshots(QPointer<SnapshotReads> self);

    Owners owners_;
    Links links_;
    WorkerPool& workers_;
    Clock& clock_;
    std::shared_ptr<SnapshotCache> snapshotCache_;
    TimePoint lastProgressReload_{};
    std::int64_t accountsReadsStarted_ = 0;
    std::int64_t accountsReadApplied_ = 0;
    // The change counts of what the published snapshot and accounts were read from, counted
    // before their reads; none while unknown.
    std::optional<std::uint64_t> publishedSnapshotCount_;
    std::optional<std::uint64_t> publishedAccountsCount_;
    // Callers of refreshSnapshot waiting for the next read, and whether one runs.
    std::vector<std::shared_ptr<QPromise<RefreshResult>>> snapshotWaiters_;
    bool snapshotReading_ = false;
};

} // namespace corvane
