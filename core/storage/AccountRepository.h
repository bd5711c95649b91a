#pragma once

#include "core/model/Records.h"
#include "core/storage/DatabasePool.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The connected accounts. Every operation is one read or one write transaction of the pool;
// the static forms take a connection so callers can run the same steps inside their own.
// Database failures reach the caller unchanged.
class AccountRepository {
public:
    explicit AccountRepository(std::shared_ptr<DatabasePool> pool) : dbPool(std::move(pool)) {}

    std::shared_ptr<DatabasePool> dbPool;

    void upsert(const AccountRecord& account) const;
    // Ordered by e-mail address, byte by byte.
    std::vector<AccountRecord> fetchAll() const;
    std::optional<AccountRecord> fetch(std::string_view id) const;
    // True when the account was signed in until now; a second call keeps the first time.
    bool markSignedOut(std::string_view id, std::chrono::system_clock::time_point now) const;
    void updateHistoryCursor(std::string_view id, const std::optional<std::string>& lastHistoryId,
                             std::int64_t updatedAt) const;
    // Its labels and messages go with it.
    void remove(std::string_view id) const;

    static void upsert(DatabaseConnection& db, const AccountRecord& account);
    static std::vector<AccountRecord> fetchAll(DatabaseConnection& db);
    static std::optional<AccountRecord> fetch(DatabaseConnection& db, std::string_view id);
    static bool markSignedOut(DatabaseConnection& db, std::string_view id,
                              std::chrono::system_clock::time_point now);
    static void updateHistoryCursor(DatabaseConnection& db, std::string_view id,
                                    const std::optional<std::string>& lastHistoryId, std::int64_t updatedAt);
    static void remove(DatabaseConnection& db, std::string_view id);
};

} // namespace corvane
