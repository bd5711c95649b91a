#include "core/storage/AccountRemovalMarks.h"

#include "core/storage/SettingRepository.h"

#include <string>

namespace corvane {

namespace {

constexpr std::string_view keyPrefix = "account_removal:";

std::string key(std::string_view accountId) {
    return std::string(keyPrefix) + std::string(accountId);
}

} // namespace

void AccountRemovalMarks::mark(const AccountRecord& account) const {
    SettingRepository(dbPool).set(account.oauthTokenRef, key(account.id));
}

void AccountRemovalMarks::unmark(std::string_view accountId) const {
    SettingRepository(dbPool).remove(key(accountId));
}

std::vector<AccountRecord> AccountRemovalMarks::fetchAll() const {
    std::vector<AccountRecord> accounts;
    for (const auto& [markKey, reference] : SettingRepository(dbPool).valuesWithKeyPrefix(keyPrefix)) {
        AccountRecord account;
        account.id = markKey.substr(keyPrefix.size());
        account.email = account.id;
        account.oauthTokenRef = reference;
        accounts.push_back(std::move(account));
    }
    return accounts;
}

} // namespace corvane
