#include "core/sync/AccountWorkLocks.h"

#include <map>

namespace corvane {

std::unique_lock<std::mutex> AccountWorkLocks::lock(const std::string& databasePath,
                                                    const std::string& accountId) {
    static std::mutex registryMutex;
    // Entries are never removed: there is one per account ever synced in this process.
    static std::map<std::string, std::unique_ptr<std::mutex>> registry;
    std::mutex* accountMutex = nullptr;
    {
        std::lock_guard registryLock(registryMutex);
        auto& entry = registry[databasePath + '\x1f' + accountId];
        if (!entry) {
            entry = std::make_unique<std::mutex>();
        }
        accountMutex = entry.get();
    }
    return std::unique_lock(*accountMutex);
}

} // namespace corvane
