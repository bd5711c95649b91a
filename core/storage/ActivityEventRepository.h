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

// The activity log, bounded: each insert drops the events older than the newest `keptEvents`.
class ActivityEventRepository {
public:
    // A few months of a busy account's syncs and tree writes, at about 1 KB an event.
    static constexpr std::int64_t keptEvents = 5000;

    explicit ActivityEventRepository(std::shared_ptr<DatabasePool> pool) : dbPool(std::move(pool)) {}

    std::shared_ptr<DatabasePool> dbPool;

    // Inserts a new event; SQLite assigns its id, which is not returned.
    void record(std::string_view category, std::string_view message,
                const std::optional<std::string>& details, std::chrono::system_clock::time_point now) const;
    // Newest first, at most `limit` events.
    std::vector<ActivityEventRecord> fetchRecent(std::int64_t limit) const;

    static void record(DatabaseConnection& db, std::string_view category, std::string_view message,
                       const std::optional<std::string>& details, std::chrono::system_clock::time_point now);
    static std::vector<ActivityEventRecord> fetchRecent(DatabaseConnection& db, std::int64_t limit);
};

} // namespace corvane
