#pragma once

#include "core/model/Records.h"
#include "core/storage/DatabasePool.h"

#include <memory>
#include <string_view>
#include <vector>

namespace corvane {

// The accounts whose removal began and has not ended, kept in the settings table. A removal marks
// its account before it deletes anything and unmarks it last, so one that a quit or a crash cut
// short is found at the next start. The mark keeps the token reference, which the rest of the
// removal still needs once the account's row is gone.
class AccountRemovalMarks {
public:
    explicit AccountRemovalMarks(std::shared_ptr<DatabasePool> pool) : dbPool(std::move(pool)) {}

    std::shared_ptr<DatabasePool> dbPool;

    void mark(const AccountRecord& account) const;
    // No error when the account is not marked.
    void unmark(std::string_view accountId) const;
    // The marked accounts by id, each as far as the mark knows it: its id (which is its address)
    // and its token reference.
    std::vector<AccountRecord> fetchAll() const;
};

} // namespace corvane
