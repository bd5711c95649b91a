#pragma once

#include "core/model/Records.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/RecordPersistence.h"
#include "core/storage/StoragePaths.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TemporaryDirectory.h"

#include <memory>
#include <string>
#include <vector>

namespace corvane::testing {

// A fully migrated database in a fresh storage root, with small record builders.
class StorageTestDatabase {
public:
    StorageTestDatabase()
        : paths{directory.path() / "root"}, database((paths.ensureExists(), paths.databaseURL().string()),
                                                     DatabaseFactory::makeMigrator(clock)) {}

    std::shared_ptr<DatabasePool> pool() const { return database.dbPool(); }

    template <class Record> void insert(const Record& record) {
        pool()->write([&](DatabaseConnection& db) { insertRecord(db, record); });
    }

    // The first `count` migrations only, as an older version left the file.
    static DatabaseMigrator migratorUpTo(std::size_t count, Clock& clock) {
        auto migrations = DatabaseFactory::makeMigrator(clock).migrations();
        migrations.resize(count);
        return DatabaseMigrator(std::move(migrations));
    }

    TemporaryDirectory directory;
    ManualClock clock;
    StoragePaths paths;
    AppDatabase database;
};

inline AccountRecord account(std::string id, std::string email = {}) {
    return AccountRecord{.id = id,
                         .email = email.empty() ? id + "@example.com" : email,
                         .oauthTokenRef = "google:" + id,
                         .lastHistoryId = std::nullopt,
                         .createdAt = 100,
                         .updatedAt = 100,
                         .signedOutAt = std::nullopt};
}

inline MappingRecord mapping(std::string id, std::string ruleJSON, std::string displayName = "Folder",
                             std::int64_t createdAt = 100) {
    MappingRecord record;
    record.id = id;
    record.ruleJSON = std::move(ruleJSON);
    record.displayName = std::move(displayName);
    record.providerItemId = "mapping:" + id;
    record.layout = "markdownFiles";
    record.materializationPolicy = "onOpen";
    record.status = "active";
    record.attachmentsMode = "metadataOnly";
    record.messageFormat = "markdown";
    record.createdAt = createdAt;
    return record;
}

inline MessageRecord message(std::string accountId, std::string messageId, std::string threadId,
                             std::optional<std::int64_t> internalDate) {
    MessageRecord record;
    record.accountId = std::move(accountId);
    record.messageId = std::move(messageId);
    record.threadId = std::move(threadId);
    record.internalDate = internalDate;
    return record;
}

inline std::vector<MessageLabelRecord> labelsOf(const MessageRecord& message,
                                                const std::vector<std::string>& ids) {
    std::vector<MessageLabelRecord> labels;
    for (const auto& id : ids) {
        labels.push_back({message.accountId, message.messageId, id});
    }
    return labels;
}

// A rule text of label tokens joined by `op`, each naming its account.
inline std::string labelRule(const std::vector<std::pair<std::string, std::string>>& accountLabels,
                             const std::string& op = "OR") {
    std::string json = "[";
    for (std::size_t i = 0; i < accountLabels.size(); ++i) {
        if (i > 0) {
            json += R"({"kind":"op","value":")" + op + R"("},)";
        }
        json += R"({"kind":"label","value":")" + accountLabels[i].second + R"(","accountId":")" +
                accountLabels[i].first + R"("})";
        json += i + 1 < accountLabels.size() ? "," : "";
    }
    return json + "]";
}

} // namespace corvane::testing
