// Selecting a Smart Folder's messages locally (MessageRepository::matchingMessages) over a heavy
// user's mail (BenchMailbox) at 100k and 500k stored messages, each figure beside a plain read of
// what that rule needs, timed in the same iterations:
// - a Smart Folder's two-label rule (a few % of the mail): the account's message keys and label
//   rows, and the whole rows of the messages it selects. Target: at most 2x, under 200 ms at 100k.
// - an INBOX rule (nearly all of the account's mail): every message row of the account as a
//   record and its label rows. Target: at most 1.2x.
#include "bench/BenchFigures.h"
#include "bench/BenchMailbox.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/MessageRepository.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace corvane;
using bench::BenchMailbox;

// The largest account and its first Smart Folder.
const std::string accountId = BenchMailbox::accountId(0);

struct StoredMail {
    explicit StoredMail(int messageCount) {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        database = std::make_unique<AppDatabase>((folder / "metadata.sqlite").string(),
                                                 DatabaseFactory::makeMigrator());
        BenchMailbox{.messageCount = messageCount}.fill(*database->dbPool());
    }
    ~StoredMail() {
        database.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::unique_ptr<AppDatabase> database;
};

// What any rule of the account reads: its message keys and its label rows.
std::size_t keysAndLabels(DatabaseConnection& db) {
    std::size_t read = 0;
    db.forEachRow("SELECT message_id, thread_id, internal_date FROM messages WHERE account_id = ?",
                  {accountId}, [&](const DatabaseRow& row) { read += row.textView("thread_id").size(); });
    db.forEachRow("SELECT message_id, label_id FROM message_labels WHERE account_id = ?", {accountId},
                  [&](const DatabaseRow& row) { read += row.textView("label_id").size(); });
    return read;
}

// The plain read of a selection whose rows are known: each selected row looked up by row id, in
// row id order, and nothing else read.
std::size_t keysLabelsAndRows(DatabaseConnection& db, const std::vector<std::int64_t>& selectedRows) {
    std::vector<MessageRecord> records;
    for (const std::int64_t rowid : selectedRows) {
        db.forEachRow("SELECT * FROM messages WHERE rowid = ?", {rowid},
                      [&](const DatabaseRow& row) { records.push_back(MessageRecord::fromRow(row)); });
    }
    return keysAndLabels(db) + records.size();
}

std::size_t fullRead(DatabaseConnection& db) {
    const auto records =
        db.fetchAll<MessageRecord>("SELECT * FROM messages WHERE account_id = ?", {accountId});
    return keysAndLabels(db) + records.size();
}

MappingRecord folderWithRule(std::string ruleJSON) {
    MappingRecord folder;
    folder.id = "folder";
    folder.ruleJSON = std::move(ruleJSON);
    return folder;
}

void measureRule(benchmark::State& state, const MappingRecord& folder, bool plainReadOfSelection,
                 double targetMilliseconds, double targetMultiple) {
    const int messageCount = static_cast<int>(state.range(0));
    StoredMail& stored = bench::storedAtScale<StoredMail>(messageCount);
    const auto& pool = stored.database->dbPool();
    const auto select = [&] {
        return pool->read(
            [&](DatabaseConnection& db) { return MessageRepository::matchingMessages(db, folder); });
    };
    // The selected rows, found once outside the timing.
    std::vector<std::int64_t> selectedRows;
    pool->read([&](DatabaseConnection& db) {
        for (const auto& message : select()) {
            db.forEachRow("SELECT rowid AS row_number FROM messages WHERE account_id = ? AND message_id = ?",
                          {message.accountId, message.messageId},
                          [&](const DatabaseRow& row) { selectedRows.push_back(row.integer("row_number")); });
        }
    });
    std::sort(selectedRows.begin(), selectedRows.end());
    std::size_t selected = 0;
    bench::FigureTimes times;
    for (auto _ : state) {
        times.measure(
            state,
            [&] {
                benchmark::DoNotOptimize(pool->read([&](DatabaseConnection& db) {
                    return plainReadOfSelection ? keysLabelsAndRows(db, selectedRows) : fullRead(db);
                }));
            },
            [&] {
                const auto messages = select();
                selected = messages.size();
                benchmark::DoNotOptimize(messages.data());
            });
    }
    state.counters["stored_messages"] = messageCount;
    state.counters["selected"] = static_cast<double>(selected);
    state.counters["selected_share_of_account"] =
        static_cast<double>(selected) /
        static_cast<double>(pool->read([](DatabaseConnection& db) {
                                    return db.scalarInteger(
                                        "SELECT COUNT(*) FROM messages WHERE account_id = ?", {accountId});
                                })
                                .value_or(1));
    times.report(state, plainReadOfSelection ? "plain_read" : "full_read",
                 messageCount == 100'000 ? targetMilliseconds : 0, targetMultiple);
}

void BM_MatchingMessagesSmartFolderRule(benchmark::State& state) {
    measureRule(state, folderWithRule(BenchMailbox::labelRule(accountId, {"Label_0", "Label_1"})), true, 200,
                2);
}

void BM_MatchingMessagesInboxRule(benchmark::State& state) {
    measureRule(state, folderWithRule(BenchMailbox::labelRule(accountId, {"INBOX"})), false, 0, 1.2);
}

BENCHMARK(BM_MatchingMessagesSmartFolderRule)
    ->Arg(100'000)
    ->Arg(500'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(BM_MatchingMessagesInboxRule)
    ->Arg(100'000)
    ->Arg(500'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace
