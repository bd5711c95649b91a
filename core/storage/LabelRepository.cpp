/*
 * Stores, reads and orders mail labels. The member functions open one read or write transaction on
 * the pool and hand its connection to the static overload of the same name, which does the
 * database work; code already inside a transaction calls the static one, because a second write
 * must not start there. The query orders by plain name, and sortedForDisplay rearranges a list in
 * memory without touching the database.
 */
#include "core/storage/LabelRepository.h"

#include "core/platform/LocalizedComparison.h"
#include "core/storage/RecordPersistence.h"

#include <algorithm>
#include <array>

namespace corvane {

void LabelRepository::replaceLabels(const std::vector<LabelRecord>& labels,
                                    std::string_view accountId) const {
    dbPool->write([&](DatabaseConnection& db) { replaceLabels(db, labels, accountId); });
}

std::vector<LabelRecord> LabelRepository::fetchAll(std::string_view accountId) const {
    return dbPool->read([&](DatabaseConnection& db) { return fetchAll(db, accountId); });
}

std::optional<LabelRecord> LabelRepository::fetch(std::string_view accountId,
                                                  std::string_view labelId) const {
    return dbPool->read([&](DatabaseConnection& db) { return fetch(db, accountId, labelId); });
}

// Clearing first makes labels missing from the new list disappear, and an empty list leaves the
// account with none. No transaction is opened here, so the caller must hold one; otherwise a
// failing insert would leave the old labels already deleted.
void LabelRepository::replaceLabels(DatabaseConnection& db, const std::vector<LabelRecord>& labels,
                                    std::string_view accountId) {
    db.execute("DELETE FROM labels WHERE account_id = ?", {accountId});
    for (const LabelRecord& label : labels) {
        insertRecord(db, label);
    }
}

std::vector<LabelRecord> LabelRepository::fetchAll(DatabaseConnection& db, std::string_view accountId) {
    return db.fetchAll<LabelRecord>("SELECT * FROM labels WHERE account_id = ? ORDER BY name", {accountId});
}

std::optional<LabelRecord> LabelRepository::fetch(DatabaseConnection& db, std::string_view accountId,
                                                  std::string_view labelId) {
    return fetchRecord<LabelRecord>(db, {accountId, labelId});
}

namespace {

constexpr std::array<std::string_view, 10> systemLabelOrder{"INBOX",
                                                            "STARRED",
                                                            "SENT",
                                                            "DRAFT",
                                                            "IMPORTANT",
                                                            "CATEGORY_PERSONAL",
                                                            "CATEGORY_SOCIAL",
                                                            "CATEGORY_PROMOTIONS",
                                                            "CATEGORY_UPDATES",
                                                            "CATEGORY_FORUMS"};

// Gives the index in systemLabelOrder: INBOX is 0 and CATEGORY_FORUMS is 9. An id that is not
// listed gives 10, the array's size, and so ranks after the listed ones.
std::size_t systemPosition(std::string_view labelId) {
    return static_cast<std::size_t>(std::find(systemLabelOrder.begin(), systemLabelOrder.end(), labelId) -
                                    systemLabelOrder.begin());
}

} // namespace

std::vector<LabelRecord> LabelRepository::sortedForDisplay(std::vector<LabelRecord> labels) {
    const LocalizedComparison names;
    std::stable_sort(labels.begin(), labels.end(), [&](const LabelRecord& a, const LabelRecord& b) {
        const bool aSystem = a.type == "system";
        const bool bSystem = b.type == "system";
        if (aSystem != bSystem) {
            return aSystem;
        }
        if (aSystem) {
            const auto aPosition = systemPosition(a.labelId);
            const auto bPosition = systemPosition(b.labelId);
            // Two unlisted system labels both have position 10, so they fall through to the name
            // comparison below.
            if (aPosition != bPosition) {
                return aPosition < bPosition;
            }
        }
        return names.less(a.name, b.name);
    });
    return labels;
}

} // namespace corvane
