/*
 * Deletes the downloaded message copies on a worker while the Smart Folders known at the start are
 * marked as evicting. The marks go up before the work and come down only after the state has been
 * reloaded. A failure of the deletion or of the reload becomes a notification.
 */
#include "app/actions/SmartFolderActions.h"

#include "app/state/ErrorText.h"
#include "app/state/LaunchStatus.h"
#include "app/state/WorkerPool.h"
#include "core/notify/CorvaneAppError.h"
#include "core/storage/CacheEvictor.h"

#include <QPointer>

namespace corvane {

QCoro::Task<> SmartFolderActions::removeDownloads() {
    LaunchStatus& state = state_;
    // The state can be destroyed during a wait, so this is tested after each one before the state
    // is used again.
    QPointer<LaunchStatus> alive(&state);
    // Kept so that the same marks come off at the end, even if the mappings change meanwhile.
    std::vector<std::string> evicting;
    for (const MappingRecord& mapping : state.mappings()) {
        evicting.push_back(mapping.id);
    }
    state.editEvictingMappingIds([&](auto& ids) { ids.insert(evicting.begin(), evicting.end()); });
    const auto report = [&](const std::exception_ptr& error) {
        state.postReport("Couldn’t remove downloads", errorDescription(error), NotificationSubject::app(), std::nullopt,
                         std::nullopt);
    };

    // Held until after the try block because a catch handler can't contain co_await.
    std::exception_ptr failure;
    try {
        if (!state.database() || !state.storagePaths()) {
            throw CorvaneAppError::databaseUnavailable();
        }
        auto evict = [evictor = CacheEvictor(state.database()->dbPool(), *state.storagePaths(), state.clock())] {
            evictor.removeDownloadedCopies();
        };
        co_await state.workers().run(std::move(evict));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (failure) {
        report(failure);
        co_await state.refreshSnapshot();
    } else if (const RefreshResult reloaded = co_await state.refreshSnapshot(); alive && reloaded.failed()) {
        report(reloaded.error);
        co_await state.refreshSnapshot();
    }
    if (!alive) {
        co_return;
    }
    state.editEvictingMappingIds([&](auto& ids) {
        for (const auto& id : evicting) {
            ids.erase(id);
        }
    });
}

} // namespace corvane
