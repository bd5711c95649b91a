#pragma once

#include "app/platform/SingleInstance.h"

namespace corvane {

// A single-instance guarantee for tests: claims what it is told to and can be asked, as a
// later launch would, to show the window.
class FakeSingleInstance final : public SingleInstance {
    Q_OBJECT

public:
    using SingleInstance::SingleInstance;

    Claim claim() override {
        ++claims;
        return result;
    }
    QString failureDescription() const override { return failure; }

    void requestActivation() { Q_EMIT activationRequested(); }

    Claim result = Claim::primary;
    QString failure;
    int claims = 0;
};

} // namespace corvane
