#pragma once

#include "app/platform/AutostartEntry.h"

#include <atomic>
#include <optional>
#include <string>

namespace corvane {

// A login item for tests: answers the status it is given and fails when told to.
class FakeAutostartEntry final : public AutostartEntry {
public:
    Status status() const override { return current; }
    void registerEntry() override { change(answerAfterRegister.value_or(Status::enabled)); }
    void unregisterEntry() override { change(Status::notRegistered); }

    std::atomic<Status> current = Status::notRegistered;
    std::optional<Status> answerAfterRegister;
    std::optional<std::string> failure;

private:
    void change(Status next) {
        if (failure) {
            throw Error(*failure);
        }
        current = next;
    }
};

} // namespace corvane
