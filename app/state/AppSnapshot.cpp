#include "app/state/AppSnapshot.h"

#include "core/model/MappingRule.h"
#include "core/platform/BoundedWork.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/LabelRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/SettingRepository.h"
#include "core/storage/StoredMailbox.h"
#include "core/storage/SummaryRepository.h"
#include "core/tree/OutputFolderValidator.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace corvane {

std::string AppSnapshot::labelKey(const std::string& accountId, const std::string& labelId) {
    return accountId + '\x1f' + labelId;
}

std::int64_t AppSnapshot::downloadedBytesOf(const std::vector<MessageRecord>& messages,
                                            const std::optional<StoragePaths>& paths) {
    if (!paths) {
        return 0;
    }
    std::int64_t total = 0;
    for (const auto& message : messages) {
        if (!message.rawCached) {
            continue;
        }
        std::error_code error;
        const auto size =
            std::filesystem::file_size(paths->rawMessageURL(message.accountId, message.messageId), error);
        if (!error) {
            total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

namespace {

// An account named by some rule or holding labels, read once per load however many Smart
// Folders name it: its mailbox answers the rules and the label counts, and whole records are
// read only for the messages some Smart Folder selects.
struct AccountRead {
    StoredMailbox mailbox;
    // How many Smart Folders select each position.
    std::vector<std::uint16_t> wantedBy;
    std::vector<MessageRecord> records;
    // Position in the mailbox to index in `records`, for wanted positions.
    std::vector<std::uint32_t> recordIndex;

    void readRecords(DatabaseConnection& db) {
        std::vector<bool> wanted(wantedBy.size());
        for (std::size_t position = 0; position < wantedBy.size(); ++position) {
            wanted[position] = wantedBy[position] > 0;
        }
        records = mailbox.records(db, &wanted);
        recordIndex.assign(wanted.size(), 0);
        std::uint32_t next = 0;
        for (std::size_t position = 0; position < wanted.size(); ++position) {
            recordIndex[position] = wanted[position] ? next++ : 0;
        }
    }
};

struct Selection {
    AccountRead* account = nullptr;
    std::vector<bool> selected;
};

constexpr std::size_t mappingViewThreads = 4;

// One Smart Folder's share of the snapshot.
struct MappingView {
    MessageList messages;
    AppSnapshot::SummaryMap summaries;
    std::vector<Conversation> conversations;
    std::int64_t missingSummaries = 0;
    std::int64_t downloadedBytes = 0;
};

// The selection's order (MessageRepository::sortNewestFirst) over records held elsewhere.
bool newerFirst(const MessageRecord* a, const MessageRecord* b) {
    if (a->internalDate != b->internalDate) {
        return b->internalDate < a->internalDate;
    }
    if (a->accountId != b->accountId) {
        return a->accountId < b->accountId;
    }
    return a->messageId < b->messageId;
}

// Runs on one of a few threads at once: a record that only this Smart Folder selects is moved
// out of its account's read, which no other thread then touches; a shared one is copied.
MappingView mappingView(std::vector<Selection>& selections,
                        const std::map<std::string, AppSnapshot::SummaryMap>& summaryCache,
                        const std::optional<StoragePaths>& paths) {
    MappingView view;
    // Sorted as pointers first, so every record is moved or copied once, into its place; each
    // with whether this Smart Folder alone selects it.
    std::vector<std::pair<MessageRecord*, bool>> order;
    for (Selection& selection : selections) {
        AccountRead& named = *selection.account;
        for (std::size_t position = 0; position < selection.selected.size(); ++position) {
            if (selection.selected[position]) {
                order.emplace_back(&named.records[named.recordIndex[position]],
                                   named.wantedBy[position] == 1);
            }
        }
    }
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return newerFirst(a.first, b.first); });
    std::vector<MessageRecord> messages;
    messages.reserve(order.size());
    for (const auto& [record, alone] : order) {
        if (alone) {
            messages.push_back(std::move(*record));
        } else {
            messages.push_back(*record);
        }
    }
    // A later message with the same Gmail id replaces an earlier one's entry.
    for (const auto& message : messages) {
        const auto account = summaryCache.find(message.accountId);
        if (account == summaryCache.end()) {
            continue;
        }
        if (const auto summary = account->second.find(message.messageId); summary != account->second.end()) {
            view.summaries.insert_or_assign(message.messageId, summary->second);
        }
    }
    for (const auto& message : messages) {
        view.missingSummaries += view.summaries.contains(message.messageId) ? 0 : 1;
    }
    view.downloadedBytes = AppSnapshot::downloadedBytesOf(messages, paths);
    view.messages = MessageList(std::move(messages));
    view.conversations = Conversation::group(view.messages, view.summaries);
    return view;
}

} // namespace

AppSnapshot AppSnapshot::load(const AppDatabase& database, const std::optional<StoragePaths>& paths) {
    const auto& pool = database.dbPool();
    const auto now = std::chrono::system_clock::now();
    AppSnapshot snapshot = pool->read([&](DatabaseConnection& db) {
        std::map<std::string, AccountRead> reads;
        const auto readAccount = [&](const std::string& id) -> AccountRead& {
            auto found = reads.find(id);
            if (found == reads.end()) {
                AccountRead read{StoredMailbox::read(db, id), {}, {}, {}};
                read.wantedBy.assign(read.mailbox.size(), 0);
                found = reads.emplace(id, std::move(read)).first;
            }
            return found->second;
        };

        AppSnapshot read;
        read.accounts = AccountRepository::fetchAll(db);
        read.mappings = MappingRepository::fetchAll(db);
        for (const auto& stored : read.accounts) {
            auto labels = LabelRepository::fetchAll(db, stored.id);
            const auto counts = labels.empty() ? std::map<std::string, std::int64_t>{}
                                               : readAccount(stored.id).mailbox.labelCounts();
            for (const auto& label : labels) {
                const auto count = counts.find(label.labelId);
                read.messageCountsByLabel[labelKey(stored.id, label.labelId)] =
                    count == counts.end() ? 0 : count->second;
            }
            read.labelsByAccount[stored.id] = LabelRepository::sortedForDisplay(std::move(labels));
        }

        std::vector<std::vector<Selection>> selections;
        for (const auto& mapping : read.mappings) {
            const MappingRule::Tokens tokens = MappingRule::tokens(mapping.ruleJSON);
            auto& ofMapping = selections.emplace_back();
            for (const auto& accountId : MappingRule::accountIds(tokens)) {
                AccountRead& named = readAccount(accountId);
                auto selected = named.mailbox.select(tokens, now);
                for (std::size_t position = 0; position < selected.size(); ++position) {
                    named.wantedBy[position] += selected[position] ? 1 : 0;
                }
                ofMapping.push_back({&named, std::move(selected)});
            }
        }
        for (auto& [id, named] : reads) {
            named.readRecords(db);
        }

        // Each account's summaries are read once, however many Smart Folders name it.
        std::map<std::string, SummaryMap> summaryCache;
        for (const auto& [id, named] : reads) {
            const bool selects = std::any_of(named.wantedBy.begin(), named.wantedBy.end(),
                                             [](std::uint16_t count) { return count > 0; });
            if (selects) {
                summaryCache.emplace(id, SummaryRepository::fetchAll(db, id));
            }
        }
        // What follows reads no more from the database: the Smart Folders are worked out on a few
        // threads at once.
        runBounded<MappingView>(
            read.mappings.size(), mappingViewThreads, {},
            [&](std::size_t index, std::stop_token) {
                return mappingView(selections[index], summaryCache, paths);
            },
            [&](std::size_t index, MappingView&& view) {
                const std::string& id = read.mappings[index].id;
                read.messageCountsByMapping[id] = static_cast<std::int64_t>(view.messages.size());
                read.downloadedBytesByMapping[id] = view.downloadedBytes;
                read.conversationsByMapping[id] = std::move(view.conversations);
                read.missingSummariesByMapping[id] = view.missingSummaries;
                read.summariesByMapping[id] = std::move(view.summaries);
                read.messagesByMapping[id] = std::move(view.messages);
            });
        read.summarizePresets = SummarizePresetRepository::fetchAll(db);
        if (paths) {
            read.downloadedBytes = downloadedBytesOf(MessageRepository::cachedMessages(db), paths);
        }
        read.hasDownloadHistory = SettingRepository::value(db, downloadHistorySetting) == "true";
        return read;
    });
    for (const auto& mapping : snapshot.mappings) {
        if (mapping.outputPath) {
            snapshot.outputFolderKeys[mapping.id] = OutputFolderValidator::comparisonKey(*mapping.outputPath);
        }
    }
    if (snapshot.downloadedBytes > 0) {
        snapshot.hasDownloadHistory = true;
        SettingRepository(pool).set("true", downloadHistorySetting);
    }
    return snapshot;
}

} // namespace corvane
