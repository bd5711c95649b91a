#pragma once

#include "core/storage/ChangeJournal.h"
#include "core/storage/DatabaseConnection.h"
#include "core/storage/StoredChanges.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane {

// Connections to one SQLite file in WAL mode: a single writer whose write transactions are
// serialised (BEGIN IMMEDIATE, so another process's writer waits the busy timeout instead of
// failing mid-transaction) and several readers, each read seeing one consistent snapshot.
// Every connection has foreign keys on. Safe to use from any thread; a write must not be
// started from inside another write or read on the same thread.
class DatabasePool {
public:
    struct Configuration {
        std::chrono::milliseconds busyTimeout{5000};
        std::size_t maximumReaders = 4;
    };

    // Opens the writer, creating the file (mode 0600) when missing. Throws DatabaseError naming
    // the path when it cannot be opened or is not a database; an existing file is never changed
    // then.
    explicit DatabasePool(std::string path);
    DatabasePool(std::string path, Configuration configuration);
    ~DatabasePool();
    DatabasePool(const DatabasePool&) = delete;
    DatabasePool& operator=(const DatabasePool&) = delete;

    const std::string& path() const { return path_; }

    // Runs `body(DatabaseConnection&)` in one read transaction on a reader connection.
    template <class Body> auto read(Body&& body) -> std::invoke_result_t<Body&, DatabaseConnection&> {
        return collect(body, [this](const auto& run) { runRead(run); });
    }

    // Runs `body(DatabaseConnection&)` in one write transaction: committed when it returns,
    // rolled back when it throws.
    template <class Body> auto write(Body&& body) -> std::invoke_result_t<Body&, DatabaseConnection&> {
        return collect(body, [this](const auto& run) { runWrite(run); });
    }

    // Runs `body` on the writer connection outside any transaction it did not open itself
    // (the migrator switches foreign keys off between its transactions).
    template <class Body> auto withWriter(Body&& body) -> std::invoke_result_t<Body&, DatabaseConnection&> {
        return collect(body, [this](const auto& run) { runWithWriter(run); });
    }

    // Grows with every write through this pool that changed rows of `table` (cascades included),
    // counted once as it ends however it ends, and with every commit of another connection (another
    // process) that changed anything and every change of the schema. A count read before a read began and
    // still the same later says nobody changed the table meanwhile. Asks the writer connection, so it may
    // wait for a write in progress; never from inside a write.
    std::uint64_t changeCount(std::string_view table);
    // The sum of the tables' counts: unchanged while none of them changed.
    std::uint64_t changeCount(std::span<const std::string_view> tables);

    // The point in this pool's history of writes that the last ended write reached. A reader that
    // notes it before it reads asks `changesSince` the same point later to learn what changed
    // since, by table, account and message (ChangeJournal); another connection's commit makes
    // that unknown. Both ask the writer connection, as changeCount does.
    std::uint64_t changePoint();
    StoredChanges changesSince(std::uint64_t point);

private:
    using Step = std::function<void(DatabaseConnection&)>;
    class CountWhenDone;

    template <class Body, class Runner>
    static auto collect(Body& body, const Runner& runner)
        -> std::invoke_result_t<Body&, DatabaseConnection&> {
        using Result = std::invoke_result_t<Body&, DatabaseConnection&>;
        if constexpr (std::is_void_v<Result>) {
            runner(Step([&](DatabaseConnection& connection) { body(connection); }));
        } else {
            std::optional<Result> result;
            runner(Step([&](DatabaseConnection& connection) { result.emplace(body(connection)); }));
            return std::move(*result);
        }
    }

    // Notes another connection's commit since the last look; under writerMutex_.
    void lookForOtherConnections();
    void runRead(const Step& step);
    void runWrite(const Step& step);
    void runWithWriter(const Step& step);
    enum class Role { writer, reader };
    std::unique_ptr<DatabaseConnection> openConnection(Role role) const;

    std::string path_;
    Configuration configuration_;

    std::mutex writerMutex_;
    std::unique_ptr<DatabaseConnection> writer_;
    // What the writes changed, the one in progress noted under writerMutex_.
    ChangeJournal journal_;
    // Counted once the write ends.
    std::mutex changeCountsMutex_;
    std::map<std::string, std::uint64_t, std::less<>> changeCounts_;
    // The writer's data version as last seen, and how often it or the schema's was seen changed:
    // only other connections' commits change the data version. Under writerMutex_.
    std::optional<std::int64_t> dataVersion_;
    std::optional<std::int64_t> schemaVersion_;
    std::uint64_t otherConnectionChanges_ = 0;

    std::mutex readersMutex_;
    std::condition_variable readerReturned_;
    std::vector<std::unique_ptr<DatabaseConnection>> idleReaders_;
    std::size_t openReaders_ = 0;
};

} // namespace corvane
