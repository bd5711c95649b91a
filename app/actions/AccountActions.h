#pragma once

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

private:
    LaunchStatus& state_;
};

} // namespace corvane
