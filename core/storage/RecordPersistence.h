#pragma once

#include "core/storage/DatabaseConnection.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace corvane {

// Statements built once per record type from its table, columns and primary key. Saving
// binds the non-key columns first and the key last, and the INSERT names its columns in that
// same order, so one argument list serves both statements.
struct RecordStatements {
    std::string update;      // every non-key column, by primary key
    std::string insert;      // every column
    std::string deleteByKey; // by primary key
    std::string selectByKey; // the record's columns by primary key
    // "SELECT <the record's columns in field order> FROM <table>": rows then read field by field
    // without searching for their columns.
    std::string select;
    bool keyOnly = false; // the record has no column besides its key
};

RecordStatements makeRecordStatements(std::string_view table, const DatabaseColumns& columns,
                                      const std::vector<std::string_view>& primaryKey);

template <class Record> const RecordStatements& recordStatements() {
    static const RecordStatements statements = makeRecordStatements(
        Record::databaseTableName, Record{}.columns(),
        std::vector<std::string_view>(Record::primaryKey.begin(), Record::primaryKey.end()));
    return statements;
}

template <class Record> bool isKeyColumn(std::string_view column) {
    return std::find(Record::primaryKey.begin(), Record::primaryKey.end(), column) !=
           Record::primaryKey.end();
}

// The record's values with the non-key columns first, then the key in primary-key order.
template <class Record> DatabaseArguments recordArguments(const Record& record) {
    DatabaseColumns columns = record.columns();
    DatabaseArguments arguments;
    arguments.reserve(columns.size());
    for (auto& [column, value] : columns) {
        if (!isKeyColumn<Record>(column)) {
            arguments.push_back(std::move(value));
        }
    }
    for (std::string_view key : Record::primaryKey) {
        for (auto& [column, value] : columns) {
            if (column == key) {
                arguments.push_back(std::move(value));
            }
        }
    }
    return arguments;
}

// One plain INSERT of every column; an existing row with the same key fails it.
template <class Record> void insertRecord(DatabaseConnection& db, const Record& record) {
    db.execute(recordStatements<Record>().insert, recordArguments(record));
}

// One UPDATE of every non-key column by primary key; true when a row changed. A record made of
// its key alone updates the key onto itself so that an existing row still counts as changed.
template <class Record> bool updateRecord(DatabaseConnection& db, const DatabaseArguments& arguments) {
    const RecordStatements& statements = recordStatements<Record>();
    if (statements.keyOnly) {
        DatabaseArguments twice = arguments;
        twice.insert(twice.end(), arguments.begin(), arguments.end());
        db.execute(statements.update, twice);
    } else {
        db.execute(statements.update, arguments);
    }
    return db.changes() > 0;
}

// Saving: the UPDATE, then the INSERT when no row changed. Neither has a conflict clause, so a
// violated constraint fails the caller's transaction.
template <class Record> void saveRecord(DatabaseConnection& db, const Record& record) {
    const DatabaseArguments arguments = recordArguments(record);
    if (!updateRecord<Record>(db, arguments)) {
        db.execute(recordStatements<Record>().insert, arguments);
    }
}

template <class Record> void deleteRecord(DatabaseConnection& db, const DatabaseArguments& key) {
    db.execute(recordStatements<Record>().deleteByKey, key);
}

template <class Record>
std::optional<Record> fetchRecord(DatabaseConnection& db, const DatabaseArguments& key) {
    return db.fetchOne<Record>(recordStatements<Record>().selectByKey, key);
}

} // namespace corvane
