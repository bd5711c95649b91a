#include "core/storage/LabelRepository.h"

#include "core/storage/RecordPersistence.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <memory>

namespace corvane {

void LabelRepository::replaceLabels(const std::vector<LabelRecord>& labels, std::string_view accountId) const {
    dbPool->write([&](DatabaseConnection& db) { replaceLabels(db, labels, accountId); });
}

std::vector<LabelRecord> LabelRepository::fetchAll(std::string_view accountId) const {
    return dbPool->read([&](DatabaseConnection& db) { return fetchAll(db, accountId); });
}

std::optional<LabelRecord> LabelRepository::fetch(std::string_view accountId, std::string_view labelId) const {
    return dbPool->read([&](DatabaseConnection& db) { return fetch(db, accountId, labelId); });
}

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

constexpr std::array<std::string_view, 10> systemLabelOrder{
    "INBOX",           "STARRED",         "SENT",
    "DRAFT",           "IMPORTANT",       "CATEGORY_PERSONAL",
    "CATEGORY_SOCIAL", "CATEGORY_PROMOTIONS", "CATEGORY_UPDATES",
    "CATEGORY_FORUMS"};

std::size_t systemPosition(std::string_view labelId) {
    return static_cast<std::size_t>(std::find(systemLabelOrder.begin(), systemLabelOrder.end(), labelId) -
                                    systemLabelOrder.begin());
}

// Case-insensitive but accent-sensitive comparison in the user's locale, as the platform's
// localized case-insensitive comparison behaves.
class NameComparison {
public:
    NameComparison() {
        UErrorCode status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status)) {
            collator_.reset();
            return;
        }
        collator_->setStrength(icu::Collator::SECONDARY);
    }

    bool less(const std::string& a, const std::string& b) const {
        if (!collator_) {
            return a < b;
        }
        UErrorCode status = U_ZERO_ERROR;
        const auto order = collator_->compareUTF8(a, b, status);
        return U_SUCCESS(status) && order == UCOL_LESS;
    }

private:
    std::unique_ptr<icu::Collator> collator_;
};

} // namespace

std::vector<LabelRecord> LabelRepository::sortedForDisplay(std::vector<LabelRecord> labels) {
    const NameComparison names;
    std::stable_sort(labels.begin(), labels.end(), [&](const LabelRecord& a, const LabelRecord& b) {
        const bool aSystem = a.type == "system";
        const bool bSystem = b.type == "system";
        if (aSystem != bSystem) {
            return aSystem;
        }
        if (aSystem) {
            const auto aPosition = systemPosition(a.labelId);
            const auto bPosition = systemPosition(b.labelId);
            if (aPosition != bPosition) {
                return aPosition < bPosition;
            }
        }
        return names.less(a.name, b.name);
    });
    return labels;
}

} // namespace corvane
