#include "tests/app/support/AppTestFixture.h"

#include "app/state/MainWindows.h"
#include "app/state/WorkerPool.h"
#include "core/auth/InMemoryTokenStore.h"
#include "tests/app/support/StateTestFixture.h"

#include <QApplication>
#include <QSettings>

namespace corvane::testing {

AppTestFixture::AppTestFixture(Setup setup) : tray(setup.trayAvailable) {
    // Each test starts from default settings.
    QSettings(QSettings::IniFormat, QSettings::UserScope, AppSettings::organisationName,
              AppSettings::applicationName)
        .clear();
    app = std::make_unique<CorvaneApp>(
        CorvaneApp::Ports{.tray = tray, .singleInstance = singleInstance, .termination = termination},
        CorvaneApp::Options{.launchedAtLogin = setup.launchedAtLogin,
                            .environment = {.variables = {{"CORVANE_HOME", root().string()},
                                                          {"HOME", folder.path().string()}},
                                            .gmailFactory = std::move(setup.gmailFactory)},
                            .tokenStore = std::make_shared<InMemoryTokenStore>(),
                            .windowCheckDelay = std::chrono::milliseconds(0)});
    QObject::connect(app.get(), &CorvaneApp::quitApproved, [this] { ++quitsApproved; });
}

AppTestFixture::~AppTestFixture() {
    app.reset();
    QApplication::processEvents();
}

void AppTestFixture::launch() {
    bool finished = false;
    QObject::connect(&app->delegate(), &AppDelegate::launchFinished, [&finished] { finished = true; });
    app->launch();
    waitUntil([&] { return finished; });
}

MainWindow* AppTestFixture::onlyMainWindow() const {
    const auto windows = app->mainWindows().registeredWindows();
    return windows.size() == 1 ? qobject_cast<MainWindow*>(windows.front()) : nullptr;
}

} // namespace corvane::testing
