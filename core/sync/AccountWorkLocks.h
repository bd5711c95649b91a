#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace corvane {

// One process-wide mutex per (database, account), so that two sync operations of one account
// never interleave their writes, whichever engine value runs them.
class AccountWorkLocks {
public:
    static std::unique_lock<std::mutex> lock(const std::string& databasePath, const std::string& accountId);
};

} // namespace corvane
