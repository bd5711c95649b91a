#pragma once

#include "core/storage/DatabaseConnection.h"
#include "core/storage/StoredChanges.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// A pool's writes as they changed its tables, each ended write under a point of its own, so that
// a reader that noted a point before it read can ask what changed since. The write in progress is
// noted row by row on the writer connection, under the pool's writer lock; points and changes are
// asked from any thread. A row updated to the values it had changes nothing, and neither do a
// message's label rows replaced by the same labels. Bounded: past `keptWrites` writes or
// `keptIds` ids the oldest are forgotten, and what changed since a forgotten point is unknown;
// writes in a row that changed no message count as one.
class ChangeJournal {
public:
    static constexpr std::size_t keptWrites = 1024;
    static constexpr std::size_t keptIds = 65'536;

    // The write in progress: one row it is about to change.
    void note(const RowChange& row);
    // The tables the write in progress changed so far.
    const std::set<std::string, std::less<>>& tablesOfWrite() const { return write_.tables; }
    // The write ended, committed or not: what it changed becomes the next point's.
    void endWrite();
    // Something changed that cannot be told apart (another connection's commit).
    void noteUnknown();

    // The point of the last ended write.
    std::uint64_t point() const;
    // What the writes after `point` changed.
    StoredChanges since(std::uint64_t point) const;

private:
    using MessageKey = std::pair<std::string, std::string>;
    struct LabelRows {
        std::vector<std::string> removed;
        std::vector<std::string> added;
    };

    void noteMessage(const RowChange& row);
    void noteLabels(const RowChange& row);
    void keep(StoredChanges changes);

    // Under the writer lock.
    StoredChanges write_;
    std::map<MessageKey, LabelRows> labelRows_;

    mutable std::mutex mutex_;
    std::deque<std::pair<std::uint64_t, StoredChanges>> kept_;
    std::size_t keptIdCount_ = 0;
    std::uint64_t point_ = 0;
    // Changes up to this point are forgotten.
    std::uint64_t forgotten_ = 0;
};

} // namespace corvane
