#pragma once

#include "core/model/CompiledRule.h"
#include "core/model/MessageList.h"
#include "core/model/Records.h"
#include "core/storage/DatabasePool.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

class StoredMailbox;

// One stored summary, shared by every selection that holds it and never changed once made.
using SharedSummary = std::shared_ptr<const SummaryRecord>;

// What one Smart Folder's rule selects from the stored mail, with what the lists and the files
// of those messages need besides their records. Never changed once made.
struct SmartFolderSelection {
    using MessageKey = std::pair<std::string, std::string>;

    // Newest first (MessageRepository::sortNewestFirst).
    MessageList messages;
    // The stored summaries of those messages, by account id then Gmail message id.
    std::vector<SharedSummary> summaries;
    // Those messages that themselves carry "DRAFT" or "SCHEDULED", by account id and message id.
    std::set<MessageKey> drafts;
    std::set<MessageKey> scheduled;

    const SummaryRecord* summaryOf(const MessageRecord& message) const;
    bool isDraft(const MessageRecord& message) const;
    bool isScheduled(const MessageRecord& message) const;

    // The same records and summaries (each the same one or an equal one), drafts and scheduled.
    bool operator==(const SmartFolderSelection& other) const;
};

// The Smart Folders' selections and the accounts' mailboxes, records and summaries they are made
// from, kept between asks and brought up to date with what the pool's writes changed since
// (DatabasePool::changesSince): an account is patched with the messages a write changed, and only
// records and summaries that changed or were never read are read; whatever another connection
// changed is read again whole. Asked again with nothing changed, it answers from memory without a
// statement; a rule on the last days is judged again from the kept mailbox once a stored date crossed
// its cutoffs. A selection
// made again that equals the kept one is the kept one, so a holder tells a changed selection by
// its address; a selection made again shares every record and summary a change left alone with
// the kept one. Shared by the snapshot and the tree writes; thread-safe.
class SelectionCache {
public:
    using Selection = std::shared_ptr<const SmartFolderSelection>;
    using Mailbox = std::shared_ptr<const StoredMailbox>;

    explicit SelectionCache(std::shared_ptr<DatabasePool> pool);
    ~SelectionCache();
    SelectionCache(const SelectionCache&) = delete;
    SelectionCache& operator=(const SelectionCache&) = delete;

    // Each Smart Folder's selection at `now`, in the order given. What must be read is read on a
    // few reader connections at once, never inside a read of the caller's: each account once,
    // the records and summaries of all the Smart Folders together. Throws the first storage error.
    std::vector<Selection> selections(const std::vector<MappingRecord>& mappings,
                                      std::chrono::system_clock::time_point now);
    // The accounts' mailboxes, in the order given.
    std::vector<Mailbox> mailboxes(const std::vector<std::string>& accountIds);
    // Forgets the Smart Folders and accounts not named, and the records and summaries no kept
    // selection holds, so what was removed is not kept.
    void keepOnly(const std::vector<MappingRecord>& mappings, const std::vector<std::string>& accountIds);

private:
    struct Slots;
    struct State;
    struct Account;
    struct Kept;
    struct Work;
    struct Taken;

    std::shared_ptr<Account> account(const std::string& accountId);
    // The account's state brought up to `point`: patched or read again as its changes need.
    std::shared_ptr<State> current(const std::string& accountId, std::uint64_t point);
    std::map<std::string, std::shared_ptr<State>> current(std::vector<std::string> accountIds,
                                                          std::uint64_t point);
    static void judge(Work& work, std::chrono::system_clock::time_point now);
    std::map<const State*, Taken> take(const std::vector<Work>& works);
    static Selection made(const Work& work, const std::map<const State*, Taken>& taken);

    std::shared_ptr<DatabasePool> pool_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Account>> accounts_;
    std::map<std::string, std::shared_ptr<const Kept>> kept_;
    std::atomic<std::uint64_t> nextNumber_ = 1;
};

} // namespace corvane
