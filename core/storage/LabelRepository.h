#pragma once

#include "core/model/Records.h"
#include "core/storage/DatabasePool.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane {

// The Gmail labels of each account.
class LabelRepository {
public:
    explicit LabelRepository(std::shared_ptr<DatabasePool> pool) : dbPool(std::move(pool)) {}

    std::shared_ptr<DatabasePool> dbPool;

    // Deletes the account's labels, then inserts each record as given (a record of another
    // account goes in under its own account). A duplicate rolls everything back.
    void replaceLabels(const std::vector<LabelRecord>& labels, std::string_view accountId) const;
    // Ordered by name, byte by byte.
    std::vector<LabelRecord> fetchAll(std::string_view accountId) const;
    std::optional<LabelRecord> fetch(std::string_view accountId, std::string_view labelId) const;

    static void replaceLabels(DatabaseConnection& db, const std::vector<LabelRecord>& labels,
                              std::string_view accountId);
    static std::vector<LabelRecord> fetchAll(DatabaseConnection& db, std::string_view accountId);
    static std::optional<LabelRecord> fetch(DatabaseConnection& db, std::string_view accountId,
                                            std::string_view labelId);

    // System labels first, the common ones in Gmail's order, then by name ignoring case in the
    // user's locale; labels that tie keep their order.
    static std::vector<LabelRecord> sortedForDisplay(std::vector<LabelRecord> labels);
};

} // namespace corvane
