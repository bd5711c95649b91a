#pragma once

#include "tests/support/TemporaryDirectory.h"
#include "tests/walkthrough/AppDriver.h"

#include <QProcess>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

// One person's desktop for the walkthrough: a temporary HOME and storage root, a private D-Bus
// session bus, a browser stand-in (`xdg-open` first on PATH, sending Google's sign-in address to
// the stand-in's authorization page), and the real program started on them with the driver
// plugin loaded.
class WalkthroughSession {
public:
    WalkthroughSession();
    ~WalkthroughSession();

    std::filesystem::path home() const { return folder_.path() / "home"; }
    std::filesystem::path root() const { return home() / "corvane"; }
    std::filesystem::path lockFile() const { return root() / "locks" / "app.lock"; }
    const QString& busAddress() const { return busAddress_; }

    // Where the browser stand-in sends Google's sign-in address ("" until then: it opens nothing).
    void setAuthorizationPage(const std::string& page);
    // Every address the program asked the browser to open, in order.
    std::vector<std::string> openedAddresses() const;

    // Starts the program (Google's endpoints at the stand-in when given) and connects its driver.
    void launch(const std::optional<std::string>& googleStandIn = std::nullopt);
    // The same with the storage root, made empty, on a disk mounted read-only for the program
    // alone (in a mount namespace of its own); false, starting nothing, where this process may
    // not mount.
    bool launchOnReadOnlyRoot();
    // The program's exit code once it has ended by itself.
    int waitForExit();
    bool isRunning() const { return program_ && program_->state() != QProcess::NotRunning; }
    // What the program wrote to stderr and its debug log, for failure messages.
    std::string programOutput() const;

    // The demo account and its Smart Folder, as `make run` seeds them.
    void seedDemoAccount();

    AppDriver& driver() { return *driver_; }

private:
    QProcessEnvironment programEnvironment(const std::optional<std::string>& googleStandIn) const;
    void start(const std::optional<std::string>& googleStandIn, const std::function<void()>& inChild);
    void writeBrowserStandIn() const;
    void startBus();

    TemporaryDirectory folder_;
    QString busAddress_;
    QProcess bus_;
    std::unique_ptr<QProcess> program_;
    std::unique_ptr<AppDriver> driver_;
    std::string authorizationPage_;
    int launches_ = 0;
};

} // namespace corvane::testing
