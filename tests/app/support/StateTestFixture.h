#pragma once

#include "app/state/AppSettings.h"
#include "app/state/LaunchStatus.h"
#include "app/state/WorkerPool.h"
#include "core/auth/InMemoryTokenStore.h"
#include "core/storage/AppDatabase.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TemporaryDirectory.h"

#include <QCoroTask>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace corvane::testing {

// A LaunchStatus over a fresh storage root (CORVANE_HOME), in a temporary folder unless given one,
// with an in-memory token store and a manual clock.
class StateTestFixture {
public:
    explicit StateTestFixture(std::optional<std::filesystem::path> storageRoot = std::nullopt);
    ~StateTestFixture();

    std::filesystem::path root() const { return storageRoot_ ? *storageRoot_ : folder.path() / "root"; }
    LaunchEnvironment environment();

    // Runs the state's start-up to its end.
    void start();
    // The storage root's database, opened (and created) beside the state's own, for arranging
    // and checking stored rows.
    std::shared_ptr<DatabasePool> database();

    TemporaryDirectory folder;
    ManualClock clock;
    AppSettings settings;
    WorkerPool workers;
    std::unique_ptr<LaunchStatus> state;

private:
    std::optional<std::filesystem::path> storageRoot_;
    std::unique_ptr<AppDatabase> database_;
};

// Runs the event loop until `condition` holds; false after `timeout`. The default bound is for a
// machine busy with other work: on a quiet one conditions hold within milliseconds.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

// Runs the event loop until a sentinel posted now has run: everything queued before it has been
// delivered. False after `timeout`.
bool drainQueuedEvents(std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

// Runs the event loop until the task has finished.
template <class T> T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}

} // namespace corvane::testing
