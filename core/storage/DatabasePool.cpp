#include "core/storage/DatabasePool.h"

#include "core/storage/DatabaseError.h"
#include "core/storage/DatabaseTransaction.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvane {

namespace {

// SQLite would create the file with the process's default mode; mail is private, so a new
// database (and with it its -wal and -shm files, which copy its mode) is readable by the user only.
void createPrivateFileIfMissing(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
        ::close(descriptor);
        return;
    }
    if (errno == EEXIST) {
        return;
    }
    const int error = errno;
    throw DatabaseError(DatabaseError::Kind::sqlite, SQLITE_CANTOPEN,
                        "Couldn’t open the database “" + path + "”: " + std::strerror(error) + ".");
}

} // namespace

DatabasePool::DatabasePool(std::string path) : DatabasePool(std::move(path), Configuration{}) {}

DatabasePool::DatabasePool(std::string path, Configuration configuration)
    : path_(std::move(path)), configuration_(configuration) {
    createPrivateFileIfMissing(path_);
    writer_ = openConnection(Role::writer);
    // Only the writer changes rows, always under writerMutex_.
    writer_->onRowChange([this](const RowChange& row) { journal_.note(row); });
}

DatabasePool::~DatabasePool() = default;

std::unique_ptr<DatabaseConnection> DatabasePool::openConnection(Role role) const {
    // Readers open read-write too (WAL readers share the -shm index) and are kept from writing.
    auto connection = std::make_unique<DatabaseConnection>(path_);
    connection->setBusyTimeout(configuration_.busyTimeout);
    try {
        connection->executeScript("PRAGMA foreign_keys = ON");
        connection->execute("PRAGMA journal_mode = WAL");
        if (role == Role::reader) {
            connection->executeScript("PRAGMA query_only = 1");
        }
    } catch (const DatabaseError& error) {
        throw DatabaseError(error.kind(), error.sqliteCode(),
                            "Couldn’t open the database “" + path_ + "”: " +
                                sqlite3_errstr(error.sqliteCode() ? error.sqliteCode() : SQLITE_ERROR) + ".");
    }
    return connection;
}

void DatabasePool::runRead(const Step& step) {
    std::unique_ptr<DatabaseConnection> reader;
    {
        std::unique_lock lock(readersMutex_);
        readerReturned_.wait(
            lock, [&] { return !idleReaders_.empty() || openReaders_ < configuration_.maximumReaders; });
        if (!idleReaders_.empty()) {
            reader = std::move(idleReaders_.back());
            idleReaders_.pop_back();
        } else {
            ++openReaders_;
        }
    }
    auto giveBack = [&] {
        std::lock_guard lock(readersMutex_);
        if (reader) {
            idleReaders_.push_back(std::move(reader));
        } else {
            --openReaders_;
        }
        readerReturned_.notify_one();
    };
    try {
        if (!reader) {
            reader = openConnection(Role::reader);
        }
        DatabaseTransaction transaction(*reader, DatabaseTransaction::Mode::deferred);
        step(*reader);
        transaction.commit();
    } catch (...) {
        giveBack();
        throw;
    }
    giveBack();
}

// Counts a write's changes as it ends, however it ends: after the commit is visible to readers.
class DatabasePool::CountWhenDone {
public:
    explicit CountWhenDone(DatabasePool& pool) : pool_(pool) {}
    ~CountWhenDone() {
        {
            std::lock_guard lock(pool_.changeCountsMutex_);
            for (const auto& table : pool_.journal_.tablesOfWrite()) {
                ++pool_.changeCounts_[table];
            }
        }
        pool_.journal_.endWrite();
    }
    CountWhenDone(const CountWhenDone&) = delete;
    CountWhenDone& operator=(const CountWhenDone&) = delete;

private:
    DatabasePool& pool_;
};

void DatabasePool::runWrite(const Step& step) {
    std::lock_guard lock(writerMutex_);
    const CountWhenDone counted(*this);
    DatabaseTransaction transaction(*writer_, DatabaseTransaction::Mode::immediate);
    step(*writer_);
    transaction.commit();
}

void DatabasePool::runWithWriter(const Step& step) {
    std::lock_guard lock(writerMutex_);
    const CountWhenDone counted(*this);
    step(*writer_);
}

std::uint64_t DatabasePool::changeCount(std::string_view table) {
    return changeCount(std::span<const std::string_view>(&table, 1));
}

void DatabasePool::lookForOtherConnections() {
    const auto version = writer_->scalarInteger("PRAGMA data_version");
    // A changed schema (a table renamed, any connection's) changes what reads give, row by row
    // or not: it counts as another connection's commit.
    const auto schema = writer_->scalarInteger("PRAGMA schema_version");
    if (version != dataVersion_ || schema != schemaVersion_) {
        if (dataVersion_) {
            ++otherConnectionChanges_;
            journal_.noteUnknown();
        }
        dataVersion_ = version;
        schemaVersion_ = schema;
    }
}

std::uint64_t DatabasePool::changePoint() {
    std::lock_guard lock(writerMutex_);
    lookForOtherConnections();
    return journal_.point();
}

StoredChanges DatabasePool::changesSince(std::uint64_t point) {
    std::lock_guard lock(writerMutex_);
    lookForOtherConnections();
    return journal_.since(point);
}

std::uint64_t DatabasePool::changeCount(std::span<const std::string_view> tables) {
    std::uint64_t sum = 0;
    {
        std::lock_guard lock(writerMutex_);
        lookForOtherConnections();
        sum += otherConnectionChanges_ * tables.size();
    }
    std::lock_guard lock(changeCountsMutex_);
    for (const auto table : tables) {
        if (const auto found = changeCounts_.find(table); found != changeCounts_.end()) {
            sum += found->second;
        }
    }
    return sum;
}

} // namespace corvane
