#pragma once

#include "core/platform/Base64.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/tree/TreeFileRepository.h"
#include "core/tree/TreeSyncWriter.h"
#include "tests/support/ManualClock.h"
#include "tests/support/StorageTestDatabase.h"
#include "tests/tree/ScriptedGmailService.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

namespace corvane::testing {

struct TestAttachment {
    std::string filename;
    std::string bytes;
    std::optional<std::string> partId;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    if (std::filesystem::exists(path)) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// What a file looks like on disk, to tell "untouched" from "written again".
struct FileIdentity {
    ino_t inode = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

inline std::map<std::string, FileIdentity> snapshotTree(const std::filesystem::path& root) {
    std::map<std::string, FileIdentity> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat info{};
        ::lstat(entry.path().c_str(), &info);
        if (S_ISREG(info.st_mode)) {
            files[entry.path().lexically_relative(root).string()] = {
                info.st_ino, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec};
        }
    }
    return files;
}

// A real database, a scripted mailbox and an output folder under a temporary directory.
class TreeWriterTest : public ::testing::Test {
protected:
    static constexpr const char* account = "acc1";

    void SetUp() override {
        db.insert(AccountRecord{account, "ann@example.com", "token-ref", std::nullopt, 1, 1, std::nullopt});
        mapping.id = "map-1";
        mapping.ruleJSON = R"([{"kind":"label","value":"INBOX","accountId":"acc1"}])";
        mapping.displayName = "Receipts";
        mapping.providerItemId = "map-1";
        mapping.layout = "markdownFiles";
        mapping.materializationPolicy = "onOpen";
        mapping.status = "active";
        mapping.outputPath = outputRoot.string();
        mapping.attachmentsMode = "extracted";
        mapping.includeRawEml = true;
        mapping.messageFormat = "markdown";
        saveMapping();
    }

    void saveMapping() { MappingRepository(db.pool()).upsert(mapping); }

    // A message in the database (labelled INBOX) and in the mailbox.
    MessageRecord addMessage(const std::string& id, const std::string& threadId, const std::string& subject,
                             std::int64_t date, const std::vector<TestAttachment>& attachments = {},
                             const std::string& fromName = "Ann") {
        MessageRecord record;
        record.accountId = account;
        record.messageId = id;
        record.threadId = threadId;
        record.internalDate = date;
        record.subject = subject;
        record.fromName = fromName;
        record.fromEmail = "ann@example.com";
        MessageRepository(db.pool()).upsert(record, {{account, id, "INBOX"}});

        GmailMessagePart text;
        text.partId = "0";
        text.mimeType = "text/plain";
        text.body =
            GmailMessagePartBody{base64::encodeURLSafe("Hello from " + subject), std::nullopt, std::nullopt};
        GmailMessagePart root;
        root.mimeType = "multipart/mixed";
        root.headers = std::vector<GmailMessagePartHeader>{{"Subject", subject}};
        root.parts = std::vector<GmailMessagePart>{text};
        for (std::size_t i = 0; i < attachments.size(); ++i) {
            GmailMessagePart part;
            part.partId = attachments[i].partId;
            part.mimeType = "application/pdf";
            part.filename = attachments[i].filename;
            const auto attachmentId = "att" + std::to_string(i);
            part.body = GmailMessagePartBody{
                std::nullopt, static_cast<std::int64_t>(attachments[i].bytes.size()), attachmentId};
            gmail.addAttachment(account, id, attachmentId, attachments[i].bytes);
            root.parts->push_back(part);
        }
        GmailFullMessage full;
        full.id = id;
        full.threadId = threadId;
        full.internalDate = std::to_string(date * 1000);
        full.payload = root;
        gmail.addMessage(account, full, "Subject: " + subject + "\r\n\r\nraw body of " + id + "\r\n");
        return record;
    }

    TreeSyncWriter writer(TreeFileAccess files = TreeFileAccess::live()) {
        return TreeSyncWriter(db.pool(), db.paths, gmail, std::chrono::seconds(1), std::move(files), clock);
    }

    TreeSyncReport sync(TreeSyncWriter::ProgressCallback progress = {}) {
        return writer().sync(mapping, outputRoot, now, progress);
    }

    TreeManifest manifest() const { return TreeFileRepository(db.pool()).fetchAll(mapping.id); }

    std::vector<TreeAttachmentRefRecord> refs() const {
        return db.pool()->read(
            [&](DatabaseConnection& c) { return TreeAttachmentRefs::fetchAll(c, mapping.id); });
    }

    // The relative path of a message's file of the given extension in the manifest.
    std::string pathOf(const std::string& messageId, const std::string& folder = "messages") const {
        for (const auto& [path, row] : manifest()) {
            if (path.starts_with(folder + "/") && path.find("[" + messageId + "]") != std::string::npos) {
                return path;
            }
        }
        ADD_FAILURE() << "no file for " << messageId;
        return {};
    }

    StorageTestDatabase db;
    ScriptedGmailService gmail;
    ManualClock clock;
    std::filesystem::path outputRoot = db.directory.path() / "Mail" / "Receipts";
    std::chrono::system_clock::time_point now{std::chrono::seconds(1'750'000'000)};
    MappingRecord mapping;
};

} // namespace corvane::testing
