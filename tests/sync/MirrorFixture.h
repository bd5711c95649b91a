#pragma once

// Mirrors a Gmail mailbox into folders through the real pieces: the REST client and service
// against a Gmail server on loopback, the sync engine, the migrated database and the tree writer.
#include "core/gmail/FixedTokenProvider.h"
#include "core/gmail/GmailAPIClient.h"
#include "core/gmail/RealGmailService.h"
#include "core/model/AccountSyncError.h"
#include "core/platform/HttpClient.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/sync/GmailSyncEngine.h"
#include "core/tree/MappingTreeSync.h"
#include "tests/support/GmailTestServer.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace corvane::testing {

struct FixedRandom final : GmailAPIRandomSource {
    double nextUnitInterval() override { return 0.5; }
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Every file of a folder with its content.
inline std::map<std::string, std::string> treeContents(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), root).string()] = readFile(entry.path());
        }
    }
    return files;
}

inline TestMailMessage mail(std::string id, std::string threadId, std::vector<std::string> labels,
                            std::int64_t minute, std::vector<TestMailMessage::Attachment> attachments = {}) {
    TestMailMessage message;
    message.id = id;
    message.threadId = std::move(threadId);
    message.labelIds = std::move(labels);
    message.internalDateMs = (1'700'000'000 + minute * 60) * 1000;
    message.from = "Ann Example <ann@example.com>";
    message.to = "me@example.com";
    message.subject = "Report " + id;
    message.date = "Tue, 14 Nov 2023 22:13:20 +0000";
    message.textBody = "Body of " + id;
    message.attachments = std::move(attachments);
    return message;
}

// Every stored message of the account with its thread and each of its labels.
inline std::set<std::string> storedRows(DatabasePool& pool) {
    return pool.read([](DatabaseConnection& db) {
        std::set<std::string> rows;
        db.forEachRow(
            "SELECT m.message_id, m.thread_id, m.subject, l.label_id FROM messages m "
            "LEFT JOIN message_labels l ON l.account_id = m.account_id AND l.message_id = m.message_id "
            "WHERE m.account_id = 'acct'",
            {}, [&](const DatabaseRow& row) {
                rows.insert(row.text("message_id") + " " + row.text("thread_id") + " " +
                            row.optionalText("subject").value_or("") + " " +
                            row.optionalText("label_id").value_or("-"));
            });
        return rows;
    });
}

// The account "acct" with the Smart Folder "work" over Label_Work, whose files go to `output`.
class MirrorFixture : public ::testing::Test {
protected:
    MirrorFixture()
        : tokens("test-access-token"), client(tokens, HttpClient::shared(), gmailServer.baseURL(),
                                              GmailAPIRetryPolicy::standard(), clock, random),
          gmail(std::make_shared<RealGmailService>(
              std::shared_ptr<const GmailAPIClient>(&client, [](auto*) {}))),
          engine(storage.pool(), gmail), tree(storage.pool(), storage.paths, *gmail, std::chrono::seconds{60},
                                              false, FolderBookmarks::live(), clock),
          output(storage.directory / "Mirror") {
        gmailServer.addLabel("INBOX", "INBOX", "system");
        gmailServer.addLabel("Label_Work", "Work");
        gmailServer.setPageSize(2); // several pages per label
        gmailServer.putMessage(
            mail("m1", "t1", {"Label_Work", "INBOX"}, 1, {{"att-1", "notes.txt", "text/plain", "hello"}}));
        gmailServer.putMessage(mail("m2", "t1", {"Label_Work"}, 2));
        gmailServer.putMessage(
            mail("m3", "t2", {"Label_Work"}, 3, {{"att-3", "plan.pdf", "application/pdf", "%PDF-1.4"}}));
        gmailServer.putMessage(mail("m4", "t3", {"INBOX"}, 4));
        // Conversations outside the Smart Folder that a later relabel or reply brings into it.
        gmailServer.putMessage(
            mail("m7", "t6", {"INBOX"}, 7, {{"att-7", "draft.txt", "text/plain", "draft"}}));
        gmailServer.putMessage(mail("m8", "t6", {"INBOX"}, 8));
        gmailServer.putMessage(mail("m9", "t7", {"INBOX"}, 9));

        AccountRecord account = testing::account("acct", "me@example.com");
        AccountRepository(storage.pool()).upsert(account);
        addSmartFolder("work", "Label_Work", "Work", output);
    }

    // A Smart Folder of the account over one label, keeping the original messages and attachments.
    void addSmartFolder(const std::string& id, const std::string& labelId, const std::string& name,
                        const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        MappingRecord mapping = testing::mapping(id, testing::labelRule({{"acct", labelId}}), name);
        mapping.outputPath = folder.string();
        mapping.attachmentsMode = "extracted";
        mapping.includeRawEml = true;
        MappingRepository(storage.pool()).upsert(mapping);
    }

    // One sync pass of the account as the application runs it: history, a retry of each broken
    // Smart Folder, then a write of every Smart Folder. Answers the write of "work".
    TreeSyncReport pass() {
        const auto now = clock.now();
        const std::vector<MappingRecord> atStart = MappingRepository(storage.pool()).fetchAll();
        engine.applyHistory(*AccountRepository(storage.pool()).fetch("acct"), now);
        for (const MappingRecord& mapping : atStart) {
            if (mapping.status == toString(MappingStatus::broken)) {
                try {
                    engine.sync(mapping, now);
                } catch (const AccountSyncError&) {
                    // Still broken; the next pass tries again.
                }
            }
        }
        std::optional<TreeSyncReport> work;
        for (const MappingRecord& mapping : MappingRepository(storage.pool()).fetchAll()) {
            auto folder = tree.resolveOutputFolder(mapping);
            EXPECT_EQ(folder.kind, MappingTreeSync::OutputFolder::Kind::available) << mapping.id;
            TreeSyncReport report = tree.sync(mapping, *folder.access);
            if (mapping.id == "work") {
                work = std::move(report);
            }
        }
        return *work;
    }

    // A full sync of the mailbox as it stands now, of the same Smart Folders, into a database and
    // folders of its own.
    class FreshFullSync {
    public:
        explicit FreshFullSync(MirrorFixture& mirror)
            : tree_(fresh_.pool(), fresh_.paths, *mirror.gmail, std::chrono::seconds{60}, false,
                    FolderBookmarks::live(), mirror.clock) {
            AccountRepository(fresh_.pool()).upsert(testing::account("acct", "me@example.com"));
            for (MappingRecord mapping : MappingRepository(mirror.storage.pool()).fetchAll()) {
                mapping.outputPath = (fresh_.directory / mapping.id).string();
                std::filesystem::create_directories(*mapping.outputPath);
                MappingRepository(fresh_.pool()).upsert(mapping);
            }
            GmailSyncEngine(fresh_.pool(), mirror.gmail)
                .initialSync(*AccountRepository(fresh_.pool()).fetch("acct"), mirror.clock.now());
        }

        std::set<std::string> rows() const { return storedRows(*fresh_.pool()); }

        // Writes the Smart Folder's files and answers them.
        std::map<std::string, std::string> tree(const std::string& mappingId) const {
            const MappingRecord mapping = *MappingRepository(fresh_.pool()).fetch(mappingId);
            auto access = tree_.resolveOutputFolder(mapping);
            EXPECT_EQ(access.kind, MappingTreeSync::OutputFolder::Kind::available);
            const TreeSyncReport report = tree_.sync(mapping, *access.access);
            EXPECT_TRUE(report.errors.empty());
            return treeContents(*mapping.outputPath);
        }

    private:
        testing::StorageTestDatabase fresh_;
        MappingTreeSync tree_;
    };

    // The tree that a full sync of the mailbox as it stands now writes for the Smart Folder.
    std::map<std::string, std::string> freshFullSyncTree(const std::string& mappingId = "work") {
        return FreshFullSync(*this).tree(mappingId);
    }

    // What a full sync of the mailbox as it stands now stores.
    std::set<std::string> freshFullSyncRows() { return FreshFullSync(*this).rows(); }

    testing::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1'700'100'000}}};
    FixedRandom random;
    testing::StorageTestDatabase storage;
    GmailTestServer gmailServer;
    FixedTokenProvider tokens;
    GmailAPIClient client;
    std::shared_ptr<RealGmailService> gmail;
    GmailSyncEngine engine;
    MappingTreeSync tree;
    std::filesystem::path output;
};

} // namespace corvane::testing
