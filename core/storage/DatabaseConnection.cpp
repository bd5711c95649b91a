/*
 * Wraps one SQLite connection: statements are prepared once per SQL text, lent out, stepped, and
 * reset when the borrower lets go of them. A statement holds a pointer to its connection and to a
 * cache entry, so it must be gone before the connection is destroyed. Rows read straight from the
 * statement's current result, and row changes straight from SQLite's pre-update state, so views
 * taken from either are short-lived. Failed SQLite calls surface as DatabaseError, mostly through
 * one function that reads the connection's last error.
 */
#include "core/storage/DatabaseConnection.h"

#include "core/storage/DatabaseError.h"

// Debian's SQLite is built with the pre-update hook; its declarations need this.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <cstring>
#include <type_traits>

namespace corvane {

namespace {

std::string missingColumn(std::string_view column) {
    return "A stored row could not be read: the column “" + std::string(column) + "” is missing or empty.";
}

} // namespace

// MARK: RowChange

namespace {

// Values of other types give none instead of being converted to text. The view points into memory
// SQLite owns, so it must be copied to outlast the hook call.
std::optional<std::string_view> textOf(sqlite3_value* value) {
    if (!value || sqlite3_value_type(value) != SQLITE_TEXT) {
        return std::nullopt;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// Types are compared first, so integer 1 and float 1.0 differ, while two NULLs count as equal,
// unlike in SQL.
bool sameValue(sqlite3_value* a, sqlite3_value* b) {
    const int type = sqlite3_value_type(a);
    if (type != sqlite3_value_type(b)) {
        return false;
    }
    switch (type) {
    case SQLITE_NULL:
        return true;
    case SQLITE_INTEGER:
        return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT:
        return sqlite3_value_double(a) == sqlite3_value_double(b);
    default: {
        // Text and blobs alike, byte for byte.
        const void* first =
            type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(a)) : sqlite3_value_blob(a);
        const void* second =
            type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(b)) : sqlite3_value_blob(b);
        // The sizes are asked after the pointers, since fetching text may convert the value and
        // alter its length. Size 0 skips memcmp because an empty blob's pointer may be null.
        const int size = sqlite3_value_bytes(a);
        return size == sqlite3_value_bytes(b) && (size == 0 || std::memcmp(first, second, size) == 0);
    }
    }
}

} // namespace

std::optional<std::string_view> RowChange::textBefore(int column) const {
    sqlite3_value* value = nullptr;
    // An inserted row has no earlier values, and SQLite does not define asking for them, so the
    // kind is tested before the call. A column out of range gives none as well.
    if (kind_ == Kind::insert || sqlite3_preupdate_old(handle_, column, &value) != SQLITE_OK) {
        return std::nullopt;
    }
    return textOf(value);
}

std::optional<std::string_view> RowChange::textAfter(int column) const {
    sqlite3_value* value = nullptr;
    if (kind_ == Kind::remove || sqlite3_preupdate_new(handle_, column, &value) != SQLITE_OK) {
        return std::nullopt;
    }
    return textOf(value);
}

bool RowChange::changes(int column) const {
    if (kind_ != Kind::update) {
        return true;
    }
    sqlite3_value* before = nullptr;
    sqlite3_value* after = nullptr;
    // A value that cannot be read counts as changed, so a failed lookup is not mistaken for an
    // untouched column.
    if (sqlite3_preupdate_old(handle_, column, &before) != SQLITE_OK ||
        sqlite3_preupdate_new(handle_, column, &after) != SQLITE_OK) {
        return true;
    }
    return !sameValue(before, after);
}

int RowChange::columnCount() const {
    return sqlite3_preupdate_count(handle_);
}

// MARK: DatabaseRow

DatabaseRow::DatabaseRow(sqlite3_stmt* statement, const std::vector<std::string>& columnNames)
    : statement_(statement), columnNames_(columnNames) {}

// Searches in a circle from the column after the last hit. With columns a, b, c, finding a sets
// the hint to 1; asking for c then tries 1 and 2 and sets the hint to 3, which is past the end, so
// the next search starts at 0. Each column is tried at most once. Names in a result should be
// distinct, as the hint decides which of two equal ones is found.
std::optional<int> DatabaseRow::indexOf(std::string_view column) const {
    const int count = columnCount();
    int index = hint_ < count ? hint_ : 0;
    for (int tried = 0; tried < count; ++tried) {
        if (columnNames_[static_cast<std::size_t>(index)] == column) {
            hint_ = index + 1;
            return index;
        }
        index = index + 1 == count ? 0 : index + 1;
    }
    return std::nullopt;
}

// Folds a missing column and a NULL one into the same answer, which the required readers turn into
// an error and the optional ones into none.
std::optional<int> DatabaseRow::present(std::string_view column) const {
    const auto index = indexOf(column);
    if (!index || sqlite3_column_type(statement_, *index) == SQLITE_NULL) {
        return std::nullopt;
    }
    return index;
}

int DatabaseRow::required(std::string_view column) const {
    const auto index = present(column);
    if (!index) {
        throw DatabaseError::decoding(missingColumn(column));
    }
    return *index;
}

namespace {

// The text is fetched before its length, because fetching may convert the value and the length
// must describe the converted form. Callers rule out NULL first, so the pointer can back a view.
std::string_view textAt(sqlite3_stmt* statement, int index) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

// SQLite returns a null pointer for a blob of length zero, which becomes empty bytes here; callers
// have already told NULL apart.
Bytes bytesAt(sqlite3_stmt* statement, int index) {
    const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(statement, index));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, index));
    return data ? Bytes(data, data + size) : Bytes{};
}

} // namespace

std::string DatabaseRow::text(std::string_view column) const {
    return std::string(textView(column));
}

std::string_view DatabaseRow::textView(std::string_view column) const {
    return textAt(statement_, required(column));
}

// Checks presence but not type: SQLite converts what is stored, so the text “12” reads as 12 and
// “abc” as 0.
std::int64_t DatabaseRow::integer(std::string_view column) const {
    return sqlite3_column_int64(statement_, required(column));
}

bool DatabaseRow::boolean(std::string_view column) const {
    return integer(column) != 0;
}

Bytes DatabaseRow::bytes(std::string_view column) const {
    return bytesAt(statement_, required(column));
}

std::optional<std::string> DatabaseRow::optionalText(std::string_view column) const {
    const auto index = present(column);
    return index ? std::optional<std::string>(textAt(statement_, *index)) : std::nullopt;
}

std::optional<std::int64_t> DatabaseRow::optionalInteger(std::string_view column) const {
    const auto index = present(column);
    return index ? std::optional<std::int64_t>(sqlite3_column_int64(statement_, *index)) : std::nullopt;
}

std::optional<Bytes> DatabaseRow::optionalBytes(std::string_view column) const {
    const auto index = present(column);
    return index ? std::optional<Bytes>(bytesAt(statement_, *index)) : std::nullopt;
}

// MARK: DatabaseStatement

DatabaseStatement::DatabaseStatement(DatabaseConnection& connection, Entry* entry, bool owned)
    : connection_(&connection), entry_(entry), owned_(owned) {}

DatabaseStatement::DatabaseStatement(DatabaseStatement&& other) noexcept
    : connection_(other.connection_), entry_(other.entry_), owned_(other.owned_) {
    // With its entry cleared, the moved-from statement hands nothing back, so the entry is
    // returned once.
    other.entry_ = nullptr;
}

DatabaseStatement::~DatabaseStatement() {
    if (entry_) {
        connection_->giveBack(entry_, owned_);
    }
}

void DatabaseStatement::bind(const DatabaseArguments& arguments, bool copy) {
    // SQLITE_TRANSIENT makes SQLite take its own copy of text and blobs; SQLITE_STATIC makes it
    // keep the caller's pointers, which must then stay valid until the bindings are cleared.
    const auto lifetime = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
    sqlite3_stmt* statement = entry_->statement;
    const int expected = sqlite3_bind_parameter_count(statement);
    // SQLite leaves unbound parameters as NULL, so without this check two placeholders given one
    // argument would run with a silent NULL in the second.
    if (expected != static_cast<int>(arguments.size())) {
        throw DatabaseError(DatabaseError::Kind::sqlite, SQLITE_RANGE,
                            "A database statement expected " + std::to_string(expected) +
                                " arguments but got " + std::to_string(arguments.size()) + ": " +
                                sqlite3_sql(statement));
    }
    for (int index = 1; index <= expected; ++index) {
        // SQLite numbers parameters from 1 and the arguments start at 0, so parameter 1 takes
        // arguments[0].
        const DatabaseValue& argument = arguments[static_cast<std::size_t>(index - 1)];
        const int result = std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    return sqlite3_bind_null(statement, index);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    return sqlite3_bind_int64(statement, index, value);
                } else if constexpr (std::is_same_v<T, double>) {
                    return sqlite3_bind_double(statement, index, value);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    return sqlite3_bind_text64(statement, index, value.data(), value.size(), lifetime,
                                               SQLITE_UTF8);
                } else if (value.empty()) {
                    // A null data pointer would bind NULL; an empty blob is not an absent one.
                    return sqlite3_bind_zeroblob(statement, index, 0);
                } else {
                    return sqlite3_bind_blob64(statement, index, value.data(), value.size(), lifetime);
                }
            },
            argument.storage());
        if (result != SQLITE_OK) {
            connection_->fail(result);
        }
    }
}

bool DatabaseStatement::step() {
    const int result = sqlite3_step(entry_->statement);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    // Anything but a row or the end throws, a busy database included; the statement is still reset
    // when its owner unwinds.
    connection_->fail(result);
}

// MARK: DatabaseConnection

DatabaseConnection::DatabaseConnection(const std::string& path) : path_(path) {
    // NOMUTEX drops SQLite's own locking of the connection, so callers must keep to one thread at
    // a time. EXRESCODE makes even the result of the open an extended code.
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int result = sqlite3_open_v2(path.c_str(), &handle_, flags, nullptr);
    if (result != SQLITE_OK) {
        // A failed open usually still yields a handle. It carries the reason, so the message is
        // copied out before the handle is closed, and closing it falls to this code because the
        // destructor does not run when a constructor throws.
        const std::string reason = handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(result);
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
        throw DatabaseError(DatabaseError::Kind::sqlite, result,
                            "Couldn’t open the database “" + path + "”: " + reason + ".");
    }
    sqlite3_extended_result_codes(handle_, 1);
}

// Cached statements are finalized before the close, as SQLite would otherwise keep the connection
// alive behind them. Private copies are not in the cache; their borrowers finalize them.
DatabaseConnection::~DatabaseConnection() {
    for (auto& [sql, entry] : cache_) {
        sqlite3_finalize(entry->statement);
    }
    sqlite3_close_v2(handle_);
}

void DatabaseConnection::onRowChange(std::function<void(const RowChange&)> changed) {
    rowChanged_ = std::move(changed);
    if (!rowChanged_) {
        sqlite3_preupdate_hook(handle_, nullptr, nullptr);
        return;
    }
    // SQLite keeps the bare pointer to this connection and passes it back on each call, which
    // works because a connection can be neither copied nor moved.
    sqlite3_preupdate_hook(
        handle_,
        [](void* connection, sqlite3* handle, int operation, const char*, const char* table, sqlite3_int64,
           sqlite3_int64) {
            const RowChange::Kind kind = operation == SQLITE_INSERT   ? RowChange::Kind::insert
                                         : operation == SQLITE_DELETE ? RowChange::Kind::remove
                                                                      : RowChange::Kind::update;
            static_cast<DatabaseConnection*>(connection)->rowChanged_(RowChange(handle, kind, table));
        },
        this);
}

// A timeout of zero or less turns waiting off, so a locked database fails at once.
void DatabaseConnection::setBusyTimeout(std::chrono::milliseconds timeout) {
    sqlite3_busy_timeout(handle_, static_cast<int>(timeout.count()));
}

// The cache key is the exact SQL text, so statements differing only in spacing get separate
// entries. Entries stay until the connection closes, so varying values belong in arguments rather
// than in the text.
DatabaseStatement DatabaseConnection::prepare(std::string_view sql) {
    auto found = cache_.find(sql);
    if (found != cache_.end() && !found->second->inUse) {
        found->second->inUse = true;
        return DatabaseStatement(*this, found->second.get(), false);
    }
    auto entry = std::make_unique<DatabaseStatement::Entry>();
    const char* tail = nullptr;
    const int result = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &entry->statement, &tail);
    if (result != SQLITE_OK) {
        fail(result);
    }
    const int columns = sqlite3_column_count(entry->statement);
    // Names are collected once per entry, so rows look columns up without asking SQLite again.
    for (int index = 0; index < columns; ++index) {
        entry->columnNames.emplace_back(sqlite3_column_name(entry->statement, index));
    }
    entry->inUse = true;
    if (found != cache_.end()) {
        // The cached copy is busy (a statement run while iterating itself): use a private one.
        return DatabaseStatement(*this, entry.release(), true);
    }
    // The map holds the entry by pointer, so this address survives a rehash while the statement is
    // lent out.
    auto* raw = entry.get();
    cache_.emplace(std::string(sql), std::move(entry));
    return DatabaseStatement(*this, raw, false);
}

void DatabaseConnection::giveBack(DatabaseStatement::Entry* entry, bool owned) noexcept {
    if (owned) {
        sqlite3_finalize(entry->statement);
        delete entry;
        return;
    }
    // The reset ends the run even when rows are left, which releases the read it held open. Its
    // result repeats the last step's error, already thrown, and is ignored. Clearing the bindings
    // then drops pointers to arguments that may be about to disappear.
    sqlite3_reset(entry->statement);
    sqlite3_clear_bindings(entry->statement);
    entry->inUse = false;
}

void DatabaseConnection::execute(std::string_view sql, const DatabaseArguments& arguments) {
    DatabaseStatement statement = prepare(sql);
    // Binding without a copy works here because the statement is destroyed, and its bindings
    // cleared, before the caller's arguments can go away.
    statement.bind(arguments, false);
    while (statement.step()) {
    }
}

// sqlite3_exec needs a terminated string, which a view does not promise, hence the copy. It stops
// at the first error, and statements before it keep their effect unless the script or caller
// opened a transaction.
void DatabaseConnection::executeScript(std::string_view sql) {
    const std::string text(sql);
    char* message = nullptr;
    const int result = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &message);
    if (result != SQLITE_OK) {
        // The message is SQLite's allocation: it is copied into the reason first, then freed.
        const std::string reason = message ? message : sqlite3_errstr(result);
        sqlite3_free(message);
        throw DatabaseError(DatabaseError::Kind::sqlite, result,
                            "The database “" + path_ + "” reported an error: " + reason + ".");
    }
}

std::optional<std::int64_t> DatabaseConnection::scalarInteger(std::string_view sql,
                                                              const DatabaseArguments& arguments) {
    DatabaseStatement statement = prepare(sql);
    statement.bind(arguments, false);
    // Steps once; further rows are never read, and the statement's reset on return discards them.
    if (!statement.step()) {
        return std::nullopt;
    }
    sqlite3_stmt* raw = statement.entry_->statement;
    if (sqlite3_column_count(raw) == 0 || sqlite3_column_type(raw, 0) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_int64(raw, 0);
}

std::optional<std::string> DatabaseConnection::scalarText(std::string_view sql,
                                                          const DatabaseArguments& arguments) {
    DatabaseStatement statement = prepare(sql);
    statement.bind(arguments, false);
    if (!statement.step()) {
        return std::nullopt;
    }
    sqlite3_stmt* raw = statement.entry_->statement;
    if (sqlite3_column_count(raw) == 0 || sqlite3_column_type(raw, 0) == SQLITE_NULL) {
        return std::nullopt;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    // The copy is made before the statement goes out of scope, as its reset invalidates the text
    // pointer.
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(raw, 0)));
}

// Leaves out rows changed by triggers and foreign key actions, so it can be lower than the number
// of row change calls for the same statement.
std::int64_t DatabaseConnection::changes() const {
    return sqlite3_changes64(handle_);
}

// SQLite turns autocommit off from BEGIN to COMMIT or ROLLBACK. Some errors make it roll back by
// itself, after which this is already false.
bool DatabaseConnection::inTransaction() const {
    return sqlite3_get_autocommit(handle_) == 0;
}

// The handle remembers its most recent call, so this must run before anything else uses the
// connection, or it would report the wrong error. If the handle holds no error code, the caller's
// result code is used instead.
void DatabaseConnection::fail(int resultCode) const {
    const int code = handle_ ? sqlite3_extended_errcode(handle_) : resultCode;
    const std::string reason = handle_ ? sqlite3_errmsg(handle_) : sqlite3_errstr(resultCode);
    throw DatabaseError(DatabaseError::Kind::sqlite, code ? code : resultCode,
                        "The database “" + path_ + "” reported an error: " + reason + ".");
}

} // namespace corvane
