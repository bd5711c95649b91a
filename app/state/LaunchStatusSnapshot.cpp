#include "app/state/ErrorText.h"
#include "app/state/LaunchStatus.h"
#include "app/state/SyncController.h"
#include "app/state/WorkerPool.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/LabelRepository.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>

namespace corvane {

CoalescingRefresh<RefreshResult>& LaunchStatus::snapshotRefresh() {
    if (!snapshotRefresh_) {
        // The work runs on the refresh's own thread and holds the state weakly: it touches it only
        // on the GUI thread, after checking that it still exists.
        snapshotRefresh_ = std::make_unique<CoalescingRefresh<RefreshResult>>(
            [self = QPointer<LaunchStatus>(this)] { return readSnapshot(self); });
    }
    return *snapshotRefresh_;
}

RefreshResult LaunchStatus::readSnapshot(const QPointer<LaunchStatus>& self) {
    struct Read {
        std::shared_ptr<AppDatabase> database;
        std::optional<StoragePaths> paths;
        std::int64_t token = 0;
    };
    const auto read = callOnGuiThread([self]() -> std::optional<Read> {
        if (!self || !self->database_) {
            return std::nullopt;
        }
        return Read{self->database_, self->storagePaths_, ++self->accountsReadsStarted_};
    });
    if (!read || !*read) {
        return {};
    }
    auto snapshot = std::make_shared<AppSnapshot>();
    try {
        *snapshot = AppSnapshot::load(*(*read)->database, (*read)->paths);
    } catch (...) {
        return {std::current_exception()};
    }
    callOnGuiThread([self, snapshot, token = (*read)->token] {
        if (self) {
            self->apply(std::move(*snapshot), token);
        }
        return true;
    });
    return {};
}

QCoro::Task<RefreshResult> LaunchStatus::refreshSnapshot() {
    auto promise = std::make_shared<QPromise<RefreshResult>>();
    QFuture<RefreshResult> future = promise->future();
    promise->start();
    snapshotRefresh().request([promise](const RefreshResult& result) {
        promise->addResult(result);
        promise->finish();
    });
    co_return co_await future;
}

void LaunchStatus::apply(AppSnapshot snapshot, std::int64_t readToken) {
    if (readToken >= accountsReadApplied_) {
        accountsReadApplied_ = readToken;
        setAccounts(std::move(snapshot.accounts));
        setLabelsByAccount(std::move(snapshot.labelsByAccount));
        sync().reconcileAccounts(accounts_);
    }
    setMappings(std::move(snapshot.mappings));
    setMessageCountsByLabel(std::move(snapshot.messageCountsByLabel));
    setMessageCountsByMapping(std::move(snapshot.messageCountsByMapping));
    setDownloadedBytesByMapping(std::move(snapshot.downloadedBytesByMapping));
    setMessagesByMapping(std::move(snapshot.messagesByMapping));
    setConversationsByMapping(std::move(snapshot.conversationsByMapping));
    setMissingSummariesByMapping(std::move(snapshot.missingSummariesByMapping));
    setSummariesByMapping(std::move(snapshot.summariesByMapping));
    setSummarizePresets(std::move(snapshot.summarizePresets));
    setDownloadedBytes(snapshot.downloadedBytes);
    setHasDownloadHistory(snapshot.hasDownloadHistory);
}

QCoro::Task<> LaunchStatus::reload() {
    QPointer<LaunchStatus> self(this);
    const RefreshResult result = co_await refreshSnapshot();
    if (self && result.failed()) {
        postReport(std::string(storageReportTitle), errorDescription(result.error),
                   NotificationSubject::app(), std::nullopt, std::string(storageReportKey));
    }
}

void LaunchStatus::requestReload() {
    reload();
}

void LaunchStatus::reloadForProgress() {
    const TimePoint now = clock().now();
    if (now - lastProgressReload_ < std::chrono::seconds(1)) {
        return;
    }
    lastProgressReload_ = now;
    refreshSnapshot();
}

QCoro::Task<> LaunchStatus::reloadAccounts() {
    if (!database_) {
        co_return;
    }
    QPointer<LaunchStatus> self(this);
    const std::int64_t token = ++accountsReadsStarted_;
    struct Read {
        std::vector<AccountRecord> accounts;
        ById<std::vector<LabelRecord>> labels;
    };
    std::optional<Read> read;
    try {
        auto readAccounts = [pool = database_->dbPool()] {
            Read result;
            result.accounts = AccountRepository(pool).fetchAll();
            for (const auto& account : result.accounts) {
                result.labels[account.id] =
                    LabelRepository::sortedForDisplay(LabelRepository(pool).fetchAll(account.id));
            }
            return result;
        };
        read = co_await workers_.run(std::move(readAccounts));
    } catch (const std::exception&) {
        co_return;
    }
    if (!self || token < accountsReadApplied_) {
        co_return;
    }
    accountsReadApplied_ = token;
    setAccounts(std::move(read->accounts));
    setLabelsByAccount(std::move(read->labels));
    sync().reconcileAccounts(accounts_);
}

} // namespace corvane
