#pragma once

#include "core/storage/DatabaseConnection.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace corvane {

// Statements built once per record type from its table, columns and primary key.
struct RecordStatements {
    std::string update;       // every non-key column, by primary key
    std::string insert;       // every column
    std::string deleteByKey;  // by primary key
    std::string selectByKey;  // SELECT * by primary key
};

RecordStatements makeRecordStatements(std::string_view table, const DatabaseColumns& columns,
                                      const std::vector<std::string_view>& primaryKey);

template <class Record>
const RecordStatements& recordStatements() {
    static const RecordStatements statements = makeRecordStatements(
        Record::databaseTableName, Record{}.columns(),
        std::vector<std::string_view>(Record::primaryKey.begin(), Record::primaryKey.end()));
    return statements;
}

template <class Record>
bool isKeyColumn(std::string_view column) {
    return std::find(Record::primaryKey.begin(), Record::primaryKey.end(), column) != Record::primaryKey.end();
}

template <class Record>
DatabaseArguments keyArguments(const DatabaseColumns& columns) {
    DatabaseArguments arguments;
    for (std::string_view key : Record::primaryKey) {
        for (const auto& [column, value] : columns) {
            if (column == key) {
                arguments.push_back(value);
            }
        }
    }
    return arguments;
}

// One plain INSERT of every column; an existing row with the same key fails it.
template <class Record>
void insertRecord(DatabaseConnection& db, const Record& record) {
    DatabaseColumns columns = record.columns();
    DatabaseArguments arguments;
    arguments.reserve(columns.size());
    for (auto& [column, value] : columns) {
        arguments.push_back(std::move(value));
    }
    db.execute(recordStatements<Record>().insert, arguments);
}

// Saving: one UPDATE of every non-key column by primary key, and one INSERT when no row
// changed. Neither has a conflict clause, so a violated constraint fails the caller's
// transaction. A record made of its key alone updates the key onto itself so that an existing
// row still counts as changed.
template <class Record>
void saveRecord(DatabaseConnection& db, const Record& record) {
    const DatabaseColumns columns = record.columns();
    const bool keyOnly = columns.size() == Record::primaryKey.size();
    DatabaseArguments arguments;
    arguments.reserve(columns.size() + Record::primaryKey.size());
    for (const auto& [column, value] : columns) {
        if (keyOnly || !isKeyColumn<Record>(column)) {
            arguments.push_back(value);
        }
    }
    for (auto& value : keyArguments<Record>(columns)) {
        arguments.push_back(std::move(value));
    }
    const RecordStatements& statements = recordStatements<Record>();
    db.execute(statements.update, arguments);
    if (db.changes() > 0) {
        return;
    }
    insertRecord(db, record);
}

template <class Record>
void deleteRecord(DatabaseConnection& db, const DatabaseArguments& key) {
    db.execute(recordStatements<Record>().deleteByKey, key);
}

template <class Record>
std::optional<Record> fetchRecord(DatabaseConnection& db, const DatabaseArguments& key) {
    return db.fetchOne<Record>(recordStatements<Record>().selectByKey, key);
}

} // namespace corvane
