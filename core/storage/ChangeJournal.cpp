#include "core/storage/ChangeJournal.h"

#include <algorithm>

namespace corvane {

namespace {

// Positions of the columns read here, as every schema version has them.
constexpr int accountColumn = 0;
constexpr int messageColumn = 1;
constexpr int threadColumn = 2;
constexpr int dateColumn = 3;
constexpr int labelColumn = 2;

bool changesAnything(const RowChange& row) {
    const int columns = row.columnCount();
    for (int column = 0; column < columns; ++column) {
        if (row.changes(column)) {
            return true;
        }
    }
    return false;
}

} // namespace

void ChangeJournal::note(const RowChange& row) {
    if (!changesAnything(row)) {
        return;
    }
    const std::string_view table = row.table();
    if (!write_.tables.contains(table)) {
        write_.tables.emplace(table);
    }
    if (table == "messages") {
        noteMessage(row);
    } else if (table == "message_labels") {
        noteLabels(row);
    } else if (table == "summaries") {
        for (const auto& [account, message] :
             {std::pair(row.textBefore(accountColumn), row.textBefore(messageColumn)),
              std::pair(row.textAfter(accountColumn), row.textAfter(messageColumn))}) {
            if (account && message) {
                write_.note(*account, &StoredChanges::Account::summaries, *message);
            }
        }
    }
}

void ChangeJournal::noteMessage(const RowChange& row) {
    const bool keyChanged = row.changes(accountColumn) || row.changes(messageColumn);
    const auto set = keyChanged || row.changes(threadColumn) || row.changes(dateColumn)
                         ? &StoredChanges::Account::mailbox
                         : &StoredChanges::Account::records;
    for (const auto& [account, message] :
         {std::pair(row.textBefore(accountColumn), row.textBefore(messageColumn)),
          std::pair(row.textAfter(accountColumn), row.textAfter(messageColumn))}) {
        if (account && message) {
            write_.note(*account, set, *message);
        }
    }
}

void ChangeJournal::noteLabels(const RowChange& row) {
    for (const bool after : {false, true}) {
        const auto account = after ? row.textAfter(accountColumn) : row.textBefore(accountColumn);
        const auto message = after ? row.textAfter(messageColumn) : row.textBefore(messageColumn);
        const auto label = after ? row.textAfter(labelColumn) : row.textBefore(labelColumn);
        if (!account || !message || !label || write_.of(*account).whole) {
            continue;
        }
        LabelRows& rows = labelRows_[{std::string(*account), std::string(*message)}];
        (after ? rows.added : rows.removed).emplace_back(*label);
    }
    // A write that touches this many messages' labels is taken as it comes, without telling
    // replaced labels from changed ones.
    if (labelRows_.size() > StoredChanges::idsPerAccount) {
        for (const auto& [key, rows] : labelRows_) {
            write_.note(key.first, &StoredChanges::Account::mailbox, key.second);
        }
        labelRows_.clear();
    }
}

void ChangeJournal::endWrite() {
    for (auto& [key, rows] : labelRows_) {
        std::sort(rows.removed.begin(), rows.removed.end());
        std::sort(rows.added.begin(), rows.added.end());
        if (rows.removed != rows.added) {
            write_.note(key.first, &StoredChanges::Account::mailbox, key.second);
        }
    }
    labelRows_.clear();
    StoredChanges ended = std::move(write_);
    write_ = {};
    // The table changed, yet none of its messages did: its labels came back as they were.
    if (ended.tables.contains("message_labels") &&
        std::none_of(ended.accounts.begin(), ended.accounts.end(), [](const auto& account) {
            return account.second.whole || !account.second.mailbox.empty();
        })) {
        ended.tables.erase("message_labels");
    }
    std::erase_if(ended.accounts, [](const auto& account) { return account.second.empty(); });
    if (!ended.empty()) {
        keep(std::move(ended));
    }
}

void ChangeJournal::noteUnknown() {
    keep(StoredChanges::unknown());
}

void ChangeJournal::keep(StoredChanges changes) {
    std::lock_guard lock(mutex_);
    // Writes one after another that changed no message (the record of written files, the
    // history cursors) are kept as one, told by their tables: a tree write's thousands of them
    // must not push out what changed in the mail, which every reader would then read again whole.
    // A reader that saw part of them is told of them all again, which only costs it a look.
    const auto namesNoMessage = [](const StoredChanges& each) {
        return !each.everything && each.accounts.empty();
    };
    if (namesNoMessage(changes) && !kept_.empty() && namesNoMessage(kept_.back().second)) {
        kept_.back().first = ++point_;
        kept_.back().second.tables.insert(changes.tables.begin(), changes.tables.end());
        return;
    }
    keptIdCount_ += changes.idCount();
    kept_.emplace_back(++point_, std::move(changes));
    while (kept_.size() > keptWrites || (keptIdCount_ > keptIds && kept_.size() > 1)) {
        keptIdCount_ -= kept_.front().second.idCount();
        forgotten_ = kept_.front().first;
        kept_.pop_front();
    }
}

std::uint64_t ChangeJournal::point() const {
    std::lock_guard lock(mutex_);
    return point_;
}

StoredChanges ChangeJournal::since(std::uint64_t point) const {
    std::lock_guard lock(mutex_);
    if (point < forgotten_ || point > point_) {
        return StoredChanges::unknown();
    }
    StoredChanges changes;
    const auto first =
        std::upper_bound(kept_.begin(), kept_.end(), point,
                         [](std::uint64_t wanted, const auto& entry) { return wanted < entry.first; });
    for (auto entry = first; entry != kept_.end(); ++entry) {
        changes.add(entry->second);
        if (changes.everything) {
            break;
        }
    }
    return changes;
}

} // namespace corvane
