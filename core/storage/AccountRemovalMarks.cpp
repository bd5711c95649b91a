#include "core/storage/AccountRemovalMarks.h"

#include "core/platform/Uuid.h"
#include "core/storage/RecordPersistence.h"
#include "core/storage/SettingRepository.h"

#include <nlohmann/json.hpp>

#include <string>

namespace corvane {

namespace {

constexpr std::string_view keyPrefix = "account_removal:";

std::string key(std::string_view removalId) {
    return std::string(keyPrefix) + std::string(removalId);
}

std::string encoded(const AccountRemovalMark& mark) {
    return nlohmann::json{{"accountId", mark.accountId},
                          {"tokenReference", mark.tokenReference},
                          {"rowsRemoved", mark.rowsRemoved}}
        .dump();
}

// A mark of an earlier version keyed by the account id holds only the token reference; it is
// not known to have removed any row.
AccountRemovalMark decoded(const std::string& markKey, const std::string& value) {
    AccountRemovalMark mark;
    mark.removalId = markKey.substr(keyPrefix.size());
    const auto document = nlohmann::json::parse(value, nullptr, false);
    if (document.is_object() && document.value("accountId", nlohmann::json()).is_string()) {
        mark.accountId = document["accountId"].get<std::string>();
        mark.tokenReference = document.value("tokenReference", std::string());
        mark.rowsRemoved = document.value("rowsRemoved", false);
    } else {
        mark.accountId = mark.removalId;
        mark.tokenReference = value;
    }
    return mark;
}

std::vector<AccountRemovalMark> marksIn(DatabaseConnection& db) {
    std::vector<AccountRemovalMark> marks;
    db.forEachRow(
        "SELECT key, value FROM settings WHERE substr(key, 1, length(?1)) = ?1 ORDER BY key", {keyPrefix},
        [&](const DatabaseRow& row) { marks.push_back(decoded(row.text("key"), row.text("value"))); });
    return marks;
}

} // namespace

AccountRemovalMark AccountRemovalMarks::mark(const AccountRecord& account) const {
    const AccountRemovalMark mark{Uuid::random().toString(), account.id, account.oauthTokenRef, false};
    SettingRepository(dbPool).set(encoded(mark), key(mark.removalId));
    return mark;
}

void AccountRemovalMarks::unmark(std::string_view removalId) const {
    SettingRepository(dbPool).remove(key(removalId));
}

bool AccountRemovalMarks::isMarked(std::string_view removalId) const {
    return SettingRepository(dbPool).value(key(removalId)).has_value();
}

std::vector<AccountRemovalMark> AccountRemovalMarks::fetchAll() const {
    return dbPool->read([](DatabaseConnection& db) { return marksIn(db); });
}

void AccountRemovalMarks::markRowsRemoved(DatabaseConnection& db, const AccountRemovalMark& mark) {
    AccountRemovalMark removed = mark;
    removed.rowsRemoved = true;
    SettingRepository::set(db, encoded(removed), key(mark.removalId));
}

bool AccountRemovalMarks::isRemovingRows(DatabaseConnection& db, std::string_view accountId) {
    for (const auto& mark : marksIn(db)) {
        if (mark.accountId == accountId && !mark.rowsRemoved) {
            return true;
        }
    }
    return false;
}

void AccountRemovalMarks::endSignOuts(DatabaseConnection& db, std::string_view accountId) {
    for (const auto& mark : marksIn(db)) {
        if (mark.accountId == accountId && mark.rowsRemoved) {
            deleteRecord<SettingRecord>(db, {key(mark.removalId)});
        }
    }
}

} // namespace corvane
