#include "tests/app/support/StateTestFixture.h"

#include "app/actions/UserActions.h"
#include "core/storage/DatabaseFactory.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

namespace corvane::testing {

StateTestFixture::StateTestFixture(std::optional<std::filesystem::path> storageRoot)
    : storageRoot_(std::move(storageRoot)) {
    state = std::make_unique<LaunchStatus>(settings, workers, std::make_shared<InMemoryTokenStore>(),
                                           environment());
    userActions(*state);
}

StateTestFixture::~StateTestFixture() {
    // Work still queued for the state is dropped with it; wait for the workers first.
    workers.pool().waitForDone();
    state.reset();
    QCoreApplication::processEvents();
}

LaunchEnvironment StateTestFixture::environment() {
    return {.variables = {{"CORVANE_HOME", root().string()}, {"HOME", folder.path().string()}},
            .clock = &clock};
}

void StateTestFixture::start() {
    await(state->launchWork().start());
}

std::shared_ptr<DatabasePool> StateTestFixture::database() {
    if (!database_) {
        const StoragePaths paths{root()};
        paths.ensureExists();
        database_ =
            std::make_unique<AppDatabase>(paths.databaseURL().string(), DatabaseFactory::makeMigrator(clock));
    }
    return database_->dbPool();
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
}

bool drainQueuedEvents(std::chrono::milliseconds timeout) {
    bool ran = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    return waitUntil([&ran] { return ran; }, timeout);
}

} // namespace corvane::testing
