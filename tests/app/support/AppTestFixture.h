#pragma once

#include "app/platform/FakeSingleInstance.h"
#include "app/platform/FakeTrayIcon.h"
#include "app/platform/TerminationRequests.h"
#include "app/ui/shell/CorvaneApp.h"
#include "app/ui/shell/MainWindow.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TemporaryDirectory.h"

#include <filesystem>
#include <memory>

namespace corvane::testing {

// The application object in this process over fake ports and a fresh storage root.
class AppTestFixture {
public:
    struct Setup {
        bool launchedAtLogin = false;
        bool trayAvailable = true;
        // Gmail of the accounts that are not the demo's; none: Google's own.
        AccountRoutingGmailService::RealServiceFactory gmailFactory = {};
    };

    explicit AppTestFixture(Setup setup);
    AppTestFixture() : AppTestFixture(Setup{}) {}
    ~AppTestFixture();

    std::filesystem::path root() const { return folder.path() / "root"; }
    // The application's launch, run until its start-up has ended.
    void launch();
    // The main window when exactly one is open.
    MainWindow* onlyMainWindow() const;

    TemporaryDirectory folder;
    FakeTrayIcon tray;
    FakeSingleInstance singleInstance;
    FakeTerminationRequests termination;
    std::unique_ptr<CorvaneApp> app;
    int quitsApproved = 0;
};

} // namespace corvane::testing
