#pragma once

#include "core/storage/DatabaseConnection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

    // How many writes through this pool have ended (committed, rolled back or not started). A
    // value read before a read began and still current later says no write of this pool
    // changed anything meanwhile; other processes' writes are not counted.
    std::uint64_t writeCount() const { return writeCount_.load(std::memory_order_acquire); }

private:
    using Step = std::function<void(DatabaseConnection&)>;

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

    void runRead(const Step& step);
    void runWrite(const Step& step);
    void runWithWriter(const Step& step);
    enum class Role { writer, reader };
    std::unique_ptr<DatabaseConnection> openConnection(Role role) const;

    std::string path_;
    Configuration configuration_;

    std::mutex writerMutex_;
    std::unique_ptr<DatabaseConnection> writer_;
    std::atomic<std::uint64_t> writeCount_{0};

    std::mutex readersMutex_;
    std::condition_variable readerReturned_;
    std::vector<std::unique_ptr<DatabaseConnection>> idleReaders_;
    std::size_t openReaders_ = 0;
};

} // namespace corvane
