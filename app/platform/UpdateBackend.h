#pragma once

#include <functional>
#include <string>

namespace corvane {

// Stands in for the self-update framework: it checks for and downloads updates on its own and
// hands a downloaded one over with the action that installs it, ends Corvane and starts the
// new version.
class UpdateBackend {
public:
    struct Delegate {
        // A downloaded update is ready: its display version and the action that installs it now.
        std::function<void(std::string version, std::function<void()> install)> updateReady;
        // The new version is about to be started; the quit that follows must go through.
        std::function<void()> willRelaunch;
    };

    virtual ~UpdateBackend() = default;

    // Turns on automatic checks and downloads, starts and checks once in the background.
    virtual void start(Delegate delegate) = 0;
    // False when updates come from elsewhere and none is ever handed over.
    virtual bool offersUpdates() const { return true; }
};

// Corvane on Linux is updated with the system's packages: nothing is ever offered here.
class SystemPackagesUpdateBackend final : public UpdateBackend {
public:
    void start(Delegate) override {}
    bool offersUpdates() const override { return false; }
};

} // namespace corvane
