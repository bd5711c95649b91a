#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace corvane {

// What writes changed in a database, by table and, for the stored mail, by account and message:
// enough for a reader that kept what it read to read again only that. `everything` when it cannot
// be told (another connection wrote, or so long ago that the pool no longer keeps it).
struct StoredChanges {
    using Ids = std::set<std::string, std::less<>>;

    // One account's messages, by message id (a summary's by its Gmail message id).
    struct Account {
        // Too many to name: any of them may have changed.
        bool whole = false;
        // Added, removed, or given another thread, date or labels: what rules judge changed.
        Ids mailbox;
        // Another value in a column no rule judges (a download, an opening, a subject).
        Ids records;
        // Stored, replaced or removed summaries.
        Ids summaries;

        bool empty() const { return !whole && mailbox.empty() && records.empty() && summaries.empty(); }
        bool operator==(const Account&) const = default;
    };

    bool everything = false;
    // Every table with a changed row.
    std::set<std::string, std::less<>> tables;
    std::map<std::string, Account, std::less<>> accounts;

    // An account past this many ids in one of its sets counts as whole.
    static constexpr std::size_t idsPerAccount = 4096;

    static StoredChanges unknown() { return {.everything = true, .tables = {}, .accounts = {}}; }

    bool empty() const { return !everything && tables.empty(); }
    bool touches(std::string_view table) const { return everything || tables.contains(table); }
    // One account's changes; whole when everything changed.
    const Account& of(std::string_view accountId) const;
    // The ids of these changes, counted over every account's sets.
    std::size_t idCount() const;

    // Adds what a later write changed.
    void add(const StoredChanges& later);
    // Names one changed message of an account in one of its sets, keeping to the bound.
    void note(std::string_view accountId, Ids Account::* set, std::string_view messageId);

    bool operator==(const StoredChanges&) const = default;
};

} // namespace corvane
