#include "core/storage/StoredChanges.h"

namespace corvane {

namespace {

void makeWhole(StoredChanges::Account& account) {
    account = {.whole = true, .mailbox = {}, .records = {}, .summaries = {}};
}

} // namespace

const StoredChanges::Account& StoredChanges::of(std::string_view accountId) const {
    static const Account unchanged;
    static const Account whole{.whole = true, .mailbox = {}, .records = {}, .summaries = {}};
    if (everything) {
        return whole;
    }
    const auto found = accounts.find(accountId);
    return found == accounts.end() ? unchanged : found->second;
}

std::size_t StoredChanges::idCount() const {
    std::size_t count = 0;
    for (const auto& [id, account] : accounts) {
        count += account.mailbox.size() + account.records.size() + account.summaries.size();
    }
    return count;
}

void StoredChanges::add(const StoredChanges& later) {
    if (everything || later.everything) {
        *this = unknown();
        return;
    }
    tables.insert(later.tables.begin(), later.tables.end());
    for (const auto& [id, changed] : later.accounts) {
        Account& account = accounts[id];
        if (account.whole || changed.whole) {
            makeWhole(account);
            continue;
        }
        for (Ids Account::* set : {&Account::mailbox, &Account::records, &Account::summaries}) {
            (account.*set).insert((changed.*set).begin(), (changed.*set).end());
            if ((account.*set).size() > idsPerAccount) {
                makeWhole(account);
                break;
            }
        }
    }
}

void StoredChanges::note(std::string_view accountId, Ids Account::* set, std::string_view messageId) {
    auto found = accounts.find(accountId);
    if (found == accounts.end()) {
        found = accounts.emplace(std::string(accountId), Account{}).first;
    }
    Account& account = found->second;
    if (account.whole) {
        return;
    }
    if ((account.*set).emplace(messageId).second && (account.*set).size() > idsPerAccount) {
        makeWhole(account);
    }
}

} // namespace corvane
