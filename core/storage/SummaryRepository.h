#pragma once

#include "core/model/Records.h"
#include "core/storage/DatabasePool.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One stored summary per message. Summaries outlive their messages and accounts.
class SummaryRepository {
public:
    explicit SummaryRepository(std::shared_ptr<DatabasePool> pool) : dbPool(std::move(pool)) {}

    std::shared_ptr<DatabasePool> dbPool;

    // Every summary of the account, keyed by Gmail message id.
    std::map<std::string, SummaryRecord> fetchAll(std::string_view accountId) const;
    std::optional<SummaryRecord> fetch(std::string_view accountId, std::string_view gmailMessageId) const;
    void upsert(const SummaryRecord& summary) const;
    // All or nothing; of a summary given twice the last one stays.
    void upsertAll(const std::vector<SummaryRecord>& summaries) const;
    void remove(std::string_view accountId, std::string_view gmailMessageId) const;

    static std::map<std::string, SummaryRecord> fetchAll(DatabaseConnection& db, std::string_view accountId);
    static std::optional<SummaryRecord> fetch(DatabaseConnection& db, std::string_view accountId,
                                              std::string_view gmailMessageId);
    static void upsert(DatabaseConnection& db, const SummaryRecord& summary);
    static void upsertAll(DatabaseConnection& db, const std::vector<SummaryRecord>& summaries);
    static void remove(DatabaseConnection& db, std::string_view accountId, std::string_view gmailMessageId);
};

// The summariser presets.
class SummarizePresetRepository {
public:
    explicit SummarizePresetRepository(std::shared_ptr<DatabasePool> pool) : dbPool(std::move(pool)) {}

    std::shared_ptr<DatabasePool> dbPool;

    void upsert(const SummarizePresetRecord& preset) const;
    // By creation time, then id.
    std::vector<SummarizePresetRecord> fetchAll() const;
    std::optional<SummarizePresetRecord> fetch(std::string_view id) const;
    // Smart Folders using the preset lose it and stop summarising on their own.
    void remove(std::string_view id) const;

    static void upsert(DatabaseConnection& db, const SummarizePresetRecord& preset);
    static std::vector<SummarizePresetRecord> fetchAll(DatabaseConnection& db);
    static std::optional<SummarizePresetRecord> fetch(DatabaseConnection& db, std::string_view id);
    static void remove(DatabaseConnection& db, std::string_view id);
};

} // namespace corvane
