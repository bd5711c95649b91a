#pragma once

#include "core/model/DatabaseValue.h"
#include "core/platform/TextHash.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace corvane {

class DatabaseConnection;

// The current result row of a statement, read by column name. Valid until the statement steps.
class DatabaseRow {
public:
    DatabaseRow(sqlite3_stmt* statement, const std::vector<std::string>& columnNames);

    // Index of the named column, or none when the row has no such column.
    std::optional<int> indexOf(std::string_view column) const;
    int columnCount() const { return static_cast<int>(columnNames_.size()); }

    // Required fields: a missing or NULL column is a decoding error.
    std::string text(std::string_view column) const;
    // The text without a copy; valid until the statement steps.
    std::string_view textView(std::string_view column) const;
    std::int64_t integer(std::string_view column) const;
    bool boolean(std::string_view column) const;
    Bytes bytes(std::string_view column) const;

    // Fields that may be absent: a missing or NULL column reads as none.
    std::optional<std::string> optionalText(std::string_view column) const;
    std::optional<std::int64_t> optionalInteger(std::string_view column) const;
    std::optional<Bytes> optionalBytes(std::string_view column) const;

private:
    int required(std::string_view column) const;
    std::optional<int> present(std::string_view column) const;

    sqlite3_stmt* statement_;
    const std::vector<std::string>& columnNames_;
    // Records read their fields in column order, so the next lookup usually starts right here.
    mutable int hint_ = 0;
};

// A prepared statement borrowed from its connection's cache; reset and handed back when it
// goes out of scope.
class DatabaseStatement {
public:
    DatabaseStatement(DatabaseStatement&& other) noexcept;
    DatabaseStatement& operator=(DatabaseStatement&&) = delete;
    ~DatabaseStatement();

    // Copies the values: the arguments may go away before the statement runs.
    void bind(const DatabaseArguments& arguments) { bind(arguments, true); }
    // Runs to the next row: true when one is available, false when the statement is done.
    bool step();
    DatabaseRow row() const { return DatabaseRow(entry_->statement, entry_->columnNames); }

private:
    friend class DatabaseConnection;
    // Without copying, the arguments must outlive every step (the connection's own helpers).
    void bind(const DatabaseArguments& arguments, bool copy);

    struct Entry {
        sqlite3_stmt* statement = nullptr;
        std::vector<std::string> columnNames;
        bool inUse = false;
    };
    DatabaseStatement(DatabaseConnection& connection, Entry* entry, bool owned);

    DatabaseConnection* connection_;
    Entry* entry_;
    bool owned_;
};

// A row a statement of a connection is about to insert, update or delete (cascades included), as
// SQLite's pre-update hook reports it: its table and its columns' values before and after, by
// position in the table. Valid only during the call it is handed to.
class RowChange {
public:
    enum class Kind { insert, update, remove };

    RowChange(sqlite3* handle, Kind kind, std::string_view table)
        : handle_(handle), kind_(kind), table_(table) {}

    Kind kind() const { return kind_; }
    std::string_view table() const { return table_; }
    // A text column's value before (update, remove) or after (insert, update); none for any other
    // value or change.
    std::optional<std::string_view> textBefore(int column) const;
    std::optional<std::string_view> textAfter(int column) const;
    // Whether an update gives the column another value (type and content); an insert or a
    // remove changes every column.
    bool changes(int column) const;
    int columnCount() const;

private:
    sqlite3* handle_;
    Kind kind_;
    std::string_view table_;
};

// One open SQLite connection. Repositories' connection forms take one of these so that their
// steps run inside a read or write the caller already holds. Not thread-safe: the pool hands
// each connection to one caller at a time.
class DatabaseConnection {
public:
    // Opens the file read-write, creating it when missing; throws DatabaseError naming the path.
    explicit DatabaseConnection(const std::string& path);
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    const std::string& path() const { return path_; }

    // How long a statement waits for another connection's lock before failing as busy.
    void setBusyTimeout(std::chrono::milliseconds timeout);

    DatabaseStatement prepare(std::string_view sql);

    // Runs one statement to its end, discarding rows.
    void execute(std::string_view sql, const DatabaseArguments& arguments = {});
    // Runs several statements separated by semicolons, without arguments.
    void executeScript(std::string_view sql);

    // Calls `handle(const DatabaseRow&)` for each result row.
    template <class Handler>
    void forEachRow(std::string_view sql, const DatabaseArguments& arguments, Handler&& handle) {
        DatabaseStatement statement = prepare(sql);
        statement.bind(arguments, false);
        while (statement.step()) {
            handle(statement.row());
        }
    }

    // Reads every result row as a record with `Record::fromRow`.
    template <class Record>
    std::vector<Record> fetchAll(std::string_view sql, const DatabaseArguments& arguments = {}) {
        std::vector<Record> records;
        forEachRow(sql, arguments, [&](const DatabaseRow& row) { records.push_back(Record::fromRow(row)); });
        return records;
    }

    template <class Record>
    std::optional<Record> fetchOne(std::string_view sql, const DatabaseArguments& arguments = {}) {
        DatabaseStatement statement = prepare(sql);
        statement.bind(arguments, false);
        if (!statement.step()) {
            return std::nullopt;
        }
        return Record::fromRow(statement.row());
    }

    // The first column of the first row; none when there is no row or it holds NULL.
    std::optional<std::int64_t> scalarInteger(std::string_view sql, const DatabaseArguments& arguments = {});
    std::optional<std::string> scalarText(std::string_view sql, const DatabaseArguments& arguments = {});

    // Rows changed by the last INSERT, UPDATE or DELETE on this connection.
    std::int64_t changes() const;
    // Calls `changed` for every row an INSERT, UPDATE or DELETE of this connection is about to
    // change (cascades, REPLACE's deletions and whole-table deletions included); an empty function
    // stops the calls. `changed` must not use the connection.
    void onRowChange(std::function<void(const RowChange&)> changed);
    bool inTransaction() const;

    // Throws the error of the last failed call, naming the database.
    [[noreturn]] void fail(int resultCode) const;

private:
    friend class DatabaseStatement;
    void giveBack(DatabaseStatement::Entry* entry, bool owned) noexcept;

    std::string path_;
    sqlite3* handle_ = nullptr;
    std::function<void(const RowChange&)> rowChanged_;
    std::unordered_map<std::string, std::unique_ptr<DatabaseStatement::Entry>, TextHash, std::equal_to<>>
        cache_;
};

} // namespace corvane
