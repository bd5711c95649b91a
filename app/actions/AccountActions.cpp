#include "app/actions/AccountActions.h"

namespace corvane {

QCoro::Task<> AccountActions::refreshLabels(std::vector<std::string> accountIds) {
    // Label fetching arrives with the account actions; the launch already calls it here.
    static_cast<void>(accountIds);
    static_cast<void>(state_);
    co_return;
}

} // namespace corvane
