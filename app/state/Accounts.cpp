#include "app/state/Accounts.h"

namespace corvane {

std::string Accounts::accountEmail(const std::string& accountId) const {
    for (const auto& account : accounts_) {
        if (account.id == accountId) {
            return account.email;
        }
    }
    return accountId;
}

} // namespace corvane
