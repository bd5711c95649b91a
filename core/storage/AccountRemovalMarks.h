#pragma once

#include "core/model/Records.h"
#include "core/storage/DatabasePool.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One account removal that began and has not ended.
struct AccountRemovalMark {
    // This removal's own: a later removal of the same address gets another.
    std::string removalId;
    std::string accountId;
    // Where the account's tokens are, which the rest of the removal still needs once the
    // account's row is gone.
    std::string tokenReference;
    // The account left the rules and its rows went, in the transaction that set this; what is
    // left is the sign-out at Google and the downloads.
    bool rowsRemoved = false;

    bool operator==(const AccountRemovalMark&) const = default;
};

// The account removals that began and have not ended, kept in the settings table. A removal
// marks its account before it deletes anything and unmarks it last, so one that a quit or a
// crash cut short is found at the next start. A sign-in that brings the address back ends the
// removals whose rows are gone: what they have left to do would sign the new account out.
class AccountRemovalMarks {
public:
    explicit AccountRemovalMarks(std::shared_ptr<DatabasePool> pool) : dbPool(std::move(pool)) {}

    std::shared_ptr<DatabasePool> dbPool;

    // A new mark for the account, its rows not yet removed.
    AccountRemovalMark mark(const AccountRecord& account) const;
    // No error when the removal is not marked.
    void unmark(std::string_view removalId) const;
    bool isMarked(std::string_view removalId) const;
    // The marks by removal id.
    std::vector<AccountRemovalMark> fetchAll() const;

    // Inside the transaction that removes the account's rows.
    static void markRowsRemoved(DatabaseConnection& db, const AccountRemovalMark& mark);
    // Whether a removal of the account has yet to remove its rows.
    static bool isRemovingRows(DatabaseConnection& db, std::string_view accountId);
    // Inside the transaction of a sign-in that stores the account again: the removals of it whose
    // rows are gone are over.
    static void endSignOuts(DatabaseConnection& db, std::string_view accountId);
};

} // namespace corvane
