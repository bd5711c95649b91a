#pragma once

#include "app/platform/UpdateBackend.h"

#include <string>
#include <vector>

namespace corvane {

// An update backend for tests: hands over whatever version the test offers and counts installs.
class FakeUpdateBackend final : public UpdateBackend {
public:
    void start(Delegate started) override {
        delegate = std::move(started);
        ++starts;
    }

    // Hands a downloaded update over, as the framework does on the GUI thread.
    void offer(const std::string& version) {
        delegate.updateReady(version, [this, version] { installed.push_back(version); });
    }
    void relaunch() { delegate.willRelaunch(); }

    Delegate delegate;
    int starts = 0;
    std::vector<std::string> installed;
};

} // namespace corvane
