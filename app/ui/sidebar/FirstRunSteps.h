#pragma once

#include <optional>
#include <string>

namespace corvane {

enum class SetupStepState { done, current, pending };

// Which of the three setup steps (Google client, Gmail account, first Smart Folder) is
// current follows from the state alone: a client is only tested for presence.
struct FirstRunSteps {
    bool hasClient = false;
    bool hasAccounts = false;

    int currentStep() const { return !hasClient ? 0 : !hasAccounts ? 1 : 2; }
    SetupStepState state(int step) const {
        const int current = currentStep();
        return step < current    ? SetupStepState::done
               : step == current ? SetupStepState::current
                                 : SetupStepState::pending;
    }
};

} // namespace corvane
