#include "core/storage/RecordPersistence.h"

namespace corvane {

namespace {

std::string keyCondition(const std::vector<std::string_view>& primaryKey) {
    std::string condition;
    for (std::string_view key : primaryKey) {
        condition += condition.empty() ? "" : " AND ";
        condition += std::string(key) + " = ?";
    }
    return condition;
}

} // namespace

RecordStatements makeRecordStatements(std::string_view table, const DatabaseColumns& columns,
                                      const std::vector<std::string_view>& primaryKey) {
    const std::string name(table);
    const bool keyOnly = columns.size() == primaryKey.size();
    std::string assignments;
    std::string names;
    std::string placeholders;
    for (const auto& [column, value] : columns) {
        const bool isKey = std::find(primaryKey.begin(), primaryKey.end(), column) != primaryKey.end();
        if (keyOnly || !isKey) {
            assignments += assignments.empty() ? "" : ", ";
            assignments += std::string(column) + " = ?";
        }
        names += names.empty() ? "" : ", ";
        names += column;
        placeholders += placeholders.empty() ? "?" : ", ?";
    }
    const std::string condition = keyCondition(primaryKey);
    return RecordStatements{
        .update = "UPDATE " + name + " SET " + assignments + " WHERE " + condition,
        .insert = "INSERT INTO " + name + " (" + names + ") VALUES (" + placeholders + ")",
        .deleteByKey = "DELETE FROM " + name + " WHERE " + condition,
        .selectByKey = "SELECT * FROM " + name + " WHERE " + condition,
    };
}

} // namespace corvane
