#pragma once

#include "core/model/MessageList.h"
#include "core/model/Records.h"
#include "core/storage/DatabasePool.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

class StoredMailbox;

// What one Smart Folder's rule selects from the stored mail, with what the lists and the files
// of those messages need besides their records. Never changed once made.
struct SmartFolderSelection {
    using MessageKey = std::pair<std::string, std::string>;

    // Newest first (MessageRepository::sortNewestFirst).
    MessageList messages;
    // The stored summaries of those messages, by account id then Gmail message id.
    std::vector<SummaryRecord> summaries;
    // Those messages that themselves carry "DRAFT" or "SCHEDULED", by account id and message id.
    std::set<MessageKey> drafts;
    std::set<MessageKey> scheduled;

    const SummaryRecord* summaryOf(const MessageRecord& message) const;
    bool isDraft(const MessageRecord& message) const;
    bool isScheduled(const MessageRecord& message) const;

    bool operator==(const SmartFolderSelection&) const = default;
};

// The Smart Folders' selections and the accounts' mailboxes they are made from, kept while no
// write of the pool changed the tables they come from: asked again with nothing changed, they
// answer from memory without a statement. A rule with dates is judged again at every ask, from
// the kept mailbox. A selection made again that equals the kept one is the kept one, so a holder
// tells a changed selection by its address. Shared by the snapshot and the tree writes;
// thread-safe.
class SelectionCache {
public:
    using Selection = std::shared_ptr<const SmartFolderSelection>;
    using Mailbox = std::shared_ptr<const StoredMailbox>;

    explicit SelectionCache(std::shared_ptr<DatabasePool> pool);
    ~SelectionCache();
    SelectionCache(const SelectionCache&) = delete;
    SelectionCache& operator=(const SelectionCache&) = delete;

    // Each Smart Folder's selection at `now`, in the order given. What must be read again is read
    // on a few reader connections at once, never inside a read of the caller's: each stale account
    // once, the records and summaries of all the Smart Folders together. Throws the first storage
    // error.
    std::vector<Selection> selections(const std::vector<MappingRecord>& mappings,
                                      std::chrono::system_clock::time_point now);
    // The accounts' mailboxes, in the order given.
    std::vector<Mailbox> mailboxes(const std::vector<std::string>& accountIds);
    // Forgets the Smart Folders and accounts not named, so what was removed is not kept.
    void keepOnly(const std::vector<MappingRecord>& mappings, const std::vector<std::string>& accountIds);

    // The tables what is kept was read from.
    static constexpr std::array<std::string_view, 2> mailboxTables{"messages", "message_labels"};
    static constexpr std::string_view summaryTable = "summaries";

private:
    struct Account;
    struct Kept;
    class Reading;

    std::shared_ptr<DatabasePool> pool_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Account>> accounts_;
    std::map<std::string, std::shared_ptr<const Kept>> kept_;
    std::uint64_t nextMailboxNumber_ = 1;
};

} // namespace corvane
