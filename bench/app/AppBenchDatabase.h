#pragma once

#include "bench/BenchMailbox.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/StoragePaths.h"

#include <filesystem>

namespace corvane::bench {

// A storage root holding a heavy user's mail (BenchMailbox): 100,000 messages by default, or
// those of lighter and heavier users.
struct AppBenchDatabase {
    static constexpr int defaultMessageCount = 100'000;

    struct Options {
        // A Smart Folder of the largest account's inbox besides the twenty.
        bool inboxFolder;
    };

    // Fills `root` with `messageCount` messages unless a database is there already.
    static void fill(const std::filesystem::path& root, int messageCount = defaultMessageCount,
                     Options options = {false}) {
        const StoragePaths paths{root};
        const bool existed = std::filesystem::exists(paths.databaseURL());
        paths.ensureExists();
        const AppDatabase database(paths.databaseURL().string(), DatabaseFactory::makeMigrator());
        if (!existed) {
            BenchMailbox{.messageCount = messageCount, .inboxFolder = options.inboxFolder}.fill(
                *database.dbPool());
        }
    }
};

} // namespace corvane::bench
