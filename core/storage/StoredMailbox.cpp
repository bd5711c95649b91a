#include "core/storage/StoredMailbox.h"

#include "core/platform/TextHash.h"
#include "core/storage/RecordPersistence.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace corvane {

namespace {

// Numbers each distinct thread id in the order first seen. Open addressing over a power-of-two
// table of numbers, the ids kept one after the other: a mailbox's every row asks it, and a node
// per id would cost a few cache misses a row.
class ThreadNumbers {
public:
    std::uint32_t numberOf(std::string_view threadId) {
        const std::size_t hash = std::hash<std::string_view>{}(threadId);
        for (std::size_t slot = hash & mask();; slot = (slot + 1) & mask()) {
            const std::uint32_t entry = slots_[slot];
            if (entry == 0) {
                break;
            }
            if (hashes_[entry - 1] == hash && idOf(entry - 1) == threadId) {
                return entry - 1;
            }
        }
        const auto number = static_cast<std::uint32_t>(hashes_.size());
        ids_.append(threadId);
        idEnds_.push_back(ids_.size());
        hashes_.push_back(hash);
        if (hashes_.size() * 2 > slots_.size()) {
            grow();
        } else {
            place(number);
        }
        return number;
    }
    std::size_t size() const { return hashes_.size(); }

private:
    std::size_t mask() const { return slots_.size() - 1; }
    std::string_view idOf(std::uint32_t number) const {
        const std::size_t begin = number == 0 ? 0 : idEnds_[number - 1];
        return std::string_view(ids_).substr(begin, idEnds_[number] - begin);
    }
    void place(std::uint32_t number) {
        std::size_t slot = hashes_[number] & mask();
        while (slots_[slot] != 0) {
            slot = (slot + 1) & mask();
        }
        slots_[slot] = number + 1;
    }
    void grow() {
        slots_.assign(slots_.size() * 2, 0);
        for (std::uint32_t number = 0; number < hashes_.size(); ++number) {
            place(number);
        }
    }

    std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(1024, 0);
    std::vector<std::size_t> hashes_;
    std::string ids_;
    std::vector<std::size_t> idEnds_;
};

} // namespace

StoredMailbox StoredMailbox::read(DatabaseConnection& db, std::string_view accountId) {
    StoredMailbox mailbox;
    mailbox.accountId_ = std::string(accountId);
    // Every read follows the primary key, so rows come in message id order and join in one pass.
    ThreadNumbers threadNumbers;
    std::vector<std::uint32_t> threadSizes;
    db.forEachRow(
        "SELECT rowid AS row_number, message_id, thread_id, internal_date FROM messages WHERE account_id = ? "
        "ORDER BY message_id",
        {mailbox.accountId_}, [&](const DatabaseRow& row) {
            // Columns in their order, so each is found at once.
            Message message{row.integer("row_number"), 0, 0, 0};
            mailbox.ids_.append(row.textView("message_id"));
            mailbox.idEnds_.push_back(static_cast<std::uint32_t>(mailbox.ids_.size()));
            message.thread = threadNumbers.numberOf(row.textView("thread_id"));
            threadSizes.resize(threadNumbers.size());
            ++threadSizes[message.thread];
            if (const auto date = row.optionalInteger("internal_date")) {
                message.internalDate = *date;
                message.flags |= dated;
            }
            mailbox.messages_.push_back(message);
        });

    // Each thread's members in position order, laid out thread after thread.
    auto& starts = mailbox.threadStarts_;
    starts.assign(threadSizes.size() + 1, 0);
    std::partial_sum(threadSizes.begin(), threadSizes.end(), starts.begin() + 1);
    mailbox.threadMembers_.resize(mailbox.messages_.size());
    std::vector<std::uint32_t> filled(starts.begin(), starts.end() - 1);
    for (std::uint32_t position = 0; position < mailbox.messages_.size(); ++position) {
        mailbox.threadMembers_[filled[mailbox.messages_[position].thread]++] = position;
    }

    // Labels by number while reading; each thread's distinct labels.
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> labelNumbers;
    std::vector<std::string> labelNames;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> threadLabels;
    std::size_t cursor = 0;
    db.forEachRow("SELECT message_id, label_id FROM message_labels WHERE account_id = ? ORDER BY message_id",
                  {mailbox.accountId_}, [&](const DatabaseRow& row) {
                      const std::string_view messageId = row.textView("message_id");
                      while (cursor < mailbox.size() && mailbox.messageId(cursor) < messageId) {
                          ++cursor;
                      }
                      if (cursor == mailbox.size() || mailbox.messageId(cursor) != messageId) {
                          return;
                      }
                      const std::string_view labelId = row.textView("label_id");
                      Message& message = mailbox.messages_[cursor];
                      if (labelId == "TRASH" || labelId == "SPAM") {
                          message.flags |= trashOrSpam;
                      } else if (labelId == "DRAFT") {
                          message.flags |= draft;
                      } else if (labelId == "SCHEDULED") {
                          message.flags |= scheduled;
                      }
                      auto number = labelNumbers.find(labelId);
                      if (number == labelNumbers.end()) {
                          number = labelNumbers
                                       .emplace(std::string(labelId),
                                                static_cast<std::uint32_t>(labelNames.size()))
                                       .first;
                          labelNames.emplace_back(labelId);
                      }
                      threadLabels.emplace_back(message.thread, number->second);
                  });
    // Each thread's labels laid out thread after thread (a counting sort), each thread's few then
    // sorted and made distinct.
    std::vector<std::uint32_t> labelStarts(threadSizes.size() + 1, 0);
    for (const auto& [thread, label] : threadLabels) {
        ++labelStarts[thread + 1];
    }
    std::partial_sum(labelStarts.begin(), labelStarts.end(), labelStarts.begin());
    std::vector<std::uint32_t> labelsByThread(threadLabels.size());
    std::vector<std::uint32_t> nextLabel(labelStarts.begin(), labelStarts.end() - 1);
    for (const auto& [thread, label] : threadLabels) {
        labelsByThread[nextLabel[thread]++] = label;
    }
    threadLabels = {};

    // Threads with the same labels share one set, counted together.
    std::map<std::vector<std::uint32_t>, std::uint32_t> setNumbers;
    std::vector<std::vector<std::uint32_t>> setLabels;
    std::vector<std::int64_t> keptInSet;
    mailbox.threadLabelSet_.resize(threadSizes.size());
    std::vector<std::uint32_t> labels;
    for (std::uint32_t thread = 0; thread < threadSizes.size(); ++thread) {
        labels.assign(labelsByThread.begin() + labelStarts[thread],
                      labelsByThread.begin() + labelStarts[thread + 1]);
        std::sort(labels.begin(), labels.end());
        labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
        const auto [set, added] =
            setNumbers.try_emplace(labels, static_cast<std::uint32_t>(setLabels.size()));
        if (added) {
            setLabels.push_back(labels);
            keptInSet.push_back(0);
        }
        mailbox.threadLabelSet_[thread] = set->second;
        for (std::uint32_t member = starts[thread]; member < starts[thread + 1]; ++member) {
            keptInSet[set->second] += mailbox.isKept(mailbox.threadMembers_[member]) ? 1 : 0;
        }
    }
    for (std::size_t set = 0; set < setLabels.size(); ++set) {
        auto& names = mailbox.labelSets_.emplace_back();
        for (const std::uint32_t label : setLabels[set]) {
            names.insert(labelNames[label]);
            mailbox.labelCounts_[labelNames[label]] += keptInSet[set];
        }
    }
    return mailbox;
}

std::string_view StoredMailbox::messageId(std::size_t position) const {
    const std::size_t begin = position == 0 ? 0 : idEnds_[position - 1];
    return std::string_view(ids_).substr(begin, idEnds_[position] - begin);
}

std::optional<std::int64_t> StoredMailbox::dateOf(std::size_t position) const {
    const Message& message = messages_[position];
    return (message.flags & dated) != 0 ? std::optional<std::int64_t>(message.internalDate) : std::nullopt;
}

std::vector<bool> StoredMailbox::select(const CompiledRule& rule,
                                        std::chrono::system_clock::time_point now) const {
    std::vector<bool> selected(messages_.size(), false);
    // Without a date condition the rule's answer cannot differ between threads with the same
    // labels, nor between a thread's messages.
    const bool datesMatter = rule.hasTimeRange();
    std::vector<bool> setSelected;
    if (!datesMatter) {
        for (const auto& labels : labelSets_) {
            setSelected.push_back(rule.matches(accountId_, labels, std::nullopt, now));
        }
    }
    for (std::size_t thread = 0; thread + 1 < threadStarts_.size(); ++thread) {
        const auto* begin = threadMembers_.data() + threadStarts_[thread];
        const auto* end = threadMembers_.data() + threadStarts_[thread + 1];
        const std::uint32_t set = threadLabelSet_[thread];
        const bool threadSelected =
            datesMatter
                ? std::any_of(begin, end,
                              [&](std::uint32_t member) {
                                  return rule.matches(accountId_, labelSets_[set], dateOf(member), now);
                              })
                : setSelected[set];
        if (threadSelected) {
            for (const auto* member = begin; member != end; ++member) {
                selected[*member] = isKept(*member);
            }
        }
    }
    return selected;
}

std::vector<MessageRecord> StoredMailbox::records(DatabaseConnection& db,
                                                  const std::vector<bool>* wanted) const {
    const std::vector<Flagged> mailboxes{{this, wanted}};
    const auto rows = rowsOf(mailboxes);
    std::vector<MessageRecord> records;
    records.reserve(rows.size());
    readRecords(db, mailboxes, rows,
                [&](const Row&, MessageRecord&& record) { records.push_back(std::move(record)); });
    return records;
}

std::vector<StoredMailbox::Row> StoredMailbox::rowsOf(const std::vector<Flagged>& mailboxes) {
    std::vector<Row> rows;
    for (std::uint32_t index = 0; index < mailboxes.size(); ++index) {
        const auto& [mailbox, flags] = mailboxes[index];
        for (std::uint32_t position = 0; position < mailbox->size(); ++position) {
            if (!flags || (*flags)[position]) {
                rows.push_back({mailbox->messages_[position].rowid, index, position});
            }
        }
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.rowid < b.rowid; });
    return rows;
}

void StoredMailbox::readRecords(DatabaseConnection& db, const std::vector<Flagged>& mailboxes,
                                std::span<const Row> rows,
                                const std::function<void(const Row&, MessageRecord&&)>& take) {
    if (rows.empty()) {
        return;
    }
    // The key columns must still match: a row id names another message once its message was
    // removed and the row reused.
    const auto matched = [&](const Row& row, const DatabaseRow& stored) {
        const StoredMailbox& mailbox = *mailboxes[row.mailbox].first;
        MessageRecord record = MessageRecord::fromRow(stored);
        if (record.accountId == mailbox.accountId_ && record.messageId == mailbox.messageId(row.position)) {
            take(row, std::move(record));
        }
    };
    const std::int64_t firstRow = rows.front().rowid;
    const std::int64_t lastRow = rows.back().rowid;
    if (rows.size() * rowsPerLookup >= static_cast<std::uint64_t>(lastRow - firstRow) + 1) {
        // One pass over the rows from the first to the last one wanted; the others are stepped
        // over without being decoded.
        static const std::string rowsBetween = "SELECT rowid AS row_number, " +
                                               recordStatements<MessageRecord>().select.substr(7) +
                                               " WHERE rowid BETWEEN ? AND ?";
        std::size_t next = 0;
        db.forEachRow(rowsBetween, {firstRow, lastRow}, [&](const DatabaseRow& stored) {
            const std::int64_t rowid = stored.integer("row_number");
            while (next < rows.size() && rows[next].rowid < rowid) {
                ++next;
            }
            if (next < rows.size() && rows[next].rowid == rowid) {
                matched(rows[next++], stored);
            }
        });
        return;
    }
    // Each lookup by the table's own key lands next to the last one, and no other row is read.
    static const std::string recordByRow = recordStatements<MessageRecord>().select + " WHERE rowid = ?";
    for (const Row& row : rows) {
        db.forEachRow(recordByRow, {row.rowid}, [&](const DatabaseRow& stored) { matched(row, stored); });
    }
}

std::optional<std::size_t> StoredMailbox::positionOf(std::string_view messageId) const {
    std::size_t first = 0;
    std::size_t count = size();
    while (count > 0) {
        const std::size_t half = count / 2;
        if (this->messageId(first + half) < messageId) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first < size() && this->messageId(first) == messageId ? std::optional(first) : std::nullopt;
}

} // namespace corvane
