/*
 * Builds the SQL text for one record type from its table name, columns and primary key. The
 * non-key columns are gathered first and the key is appended, which gives UPDATE and INSERT the
 * same parameter order; the SELECT keeps the record's own column order.
 */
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

std::string joined(const std::vector<std::string_view>& names, std::string_view suffix) {
    std::string text;
    for (std::string_view name : names) {
        text += text.empty() ? "" : ", ";
        text += std::string(name) + std::string(suffix);
    }
    return text;
}

} // namespace

RecordStatements makeRecordStatements(std::string_view table, const DatabaseColumns& columns,
                                      const std::vector<std::string_view>& primaryKey) {
    std::vector<std::string_view> ordered;
    for (const auto& [column, value] : columns) {
        if (std::find(primaryKey.begin(), primaryKey.end(), column) == primaryKey.end()) {
            ordered.push_back(column);
        }
    }
    const bool keyOnly = ordered.empty();
    // SET needs at least one column, so a record that is all key assigns its key to itself. That
    // statement has the key's placeholders twice, which is why updateRecord doubles the arguments.
    const std::vector<std::string_view> assigned = keyOnly ? primaryKey : ordered;
    ordered.insert(ordered.end(), primaryKey.begin(), primaryKey.end());

    std::vector<std::string_view> fieldOrder;
    for (const auto& [column, value] : columns) {
        fieldOrder.push_back(column);
    }
    const std::string name(table);
    const std::string select = "SELECT " + joined(fieldOrder, "") + " FROM " + name;
    const std::string condition = keyCondition(primaryKey);
    std::string placeholders;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        placeholders += i == 0 ? "?" : ", ?";
    }
    // For columns a, b, c with key a, b the update is "SET c = ? WHERE a = ? AND b = ?" and the
    // insert lists "c, a, b" with three placeholders.
    return RecordStatements{
        .update = "UPDATE " + name + " SET " + joined(assigned, " = ?") + " WHERE " + condition,
        .insert = "INSERT INTO " + name + " (" + joined(ordered, "") + ") VALUES (" + placeholders + ")",
        .deleteByKey = "DELETE FROM " + name + " WHERE " + condition,
        .selectByKey = select + " WHERE " + condition,
        .select = select,
        .keyOnly = keyOnly,
    };
}

} // namespace corvane
