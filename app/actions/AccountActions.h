#pragma once

#include "core/model/Records.h"

#include <QCoroTask>

#include <string>
#include <vector>

namespace corvane {

class LaunchStatus;

// The account commands, made by LaunchStatus on first use.
class AccountActions {
public:
    explicit AccountActions(LaunchStatus& state) : state_(state) {}

    // Fetches the accounts' labels from Gmail and stores them; an empty list does nothing.
    QCoro::Task<> refreshLabels(std::vector<std::string> accountIds);

    // --- PENDING (sidebar): stand-in with the user-actions branch's signature, replaced when it lands.
    QCoro::Task<> remove(AccountRecord account);
    // --- end of the pending block ---

private:
    LaunchStatus& state_;
};

} // namespace corvane
