#include "core/storage/StoredMailbox.h"

#include "core/platform/TextHash.h"
#include "core/storage/RecordPersistence.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace corvane {

namespace {

bool hasTimeRange(const MappingRule::Tokens& tokens) {
    return std::any_of(tokens.begin(), tokens.end(), [](const MappingRuleToken& token) {
        return token.kind == MappingRuleToken::Kind::timeRange;
    });
}

} // namespace

StoredMailbox StoredMailbox::read(DatabaseConnection& db, std::string_view accountId) {
    StoredMailbox mailbox;
    mailbox.accountId_ = std::string(accountId);
    // Every read follows the primary key, so rows come in message id order and join in one pass.
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> threadIndex;
    db.forEachRow(
        "SELECT rowid AS row_number, message_id, thread_id, internal_date FROM messages WHERE account_id = ? "
        "ORDER BY message_id",
        {mailbox.accountId_}, [&](const DatabaseRow& row) {
            const std::string_view threadId = row.textView("thread_id");
            auto thread = threadIndex.find(threadId);
            if (thread == threadIndex.end()) {
                thread = threadIndex.emplace(std::string(threadId), mailbox.threads_.size()).first;
                mailbox.threads_.emplace_back();
            }
            mailbox.threads_[thread->second].members.push_back(mailbox.messages_.size());
            mailbox.messages_.push_back({row.text("message_id"), row.optionalInteger("internal_date"),
                                         thread->second, false, row.integer("row_number")});
        });

    std::size_t cursor = 0;
    db.forEachRow("SELECT message_id, label_id FROM message_labels WHERE account_id = ? ORDER BY message_id",
                  {mailbox.accountId_}, [&](const DatabaseRow& row) {
                      const std::string_view messageId = row.textView("message_id");
                      auto& messages = mailbox.messages_;
                      while (cursor < messages.size() && messages[cursor].messageId < messageId) {
                          ++cursor;
                      }
                      if (cursor == messages.size() || messages[cursor].messageId != messageId) {
                          return;
                      }
                      const std::string_view labelId = row.textView("label_id");
                      messages[cursor].trashOrSpam =
                          messages[cursor].trashOrSpam || labelId == "TRASH" || labelId == "SPAM";
                      mailbox.threads_[messages[cursor].thread].labels.emplace(labelId);
                  });
    return mailbox;
}

std::vector<bool> StoredMailbox::select(const MappingRule::Tokens& tokens,
                                        std::chrono::system_clock::time_point now) const {
    std::vector<bool> selected(messages_.size(), false);
    // Without a date condition the rule's answer cannot differ between a thread's messages.
    const bool datesMatter = hasTimeRange(tokens);
    for (const Thread& thread : threads_) {
        const auto satisfies = [&](std::size_t member) {
            return MappingRule::matches(tokens, accountId_, thread.labels, messages_[member].internalDate,
                                        now);
        };
        const bool threadSelected = datesMatter
                                        ? std::any_of(thread.members.begin(), thread.members.end(), satisfies)
                                        : satisfies(thread.members.front());
        if (!threadSelected) {
            continue;
        }
        for (std::size_t member : thread.members) {
            selected[member] = !messages_[member].trashOrSpam;
        }
    }
    return selected;
}

std::map<std::string, std::int64_t> StoredMailbox::labelCounts() const {
    std::map<std::string, std::int64_t> counts;
    for (const Thread& thread : threads_) {
        const auto kept = std::count_if(thread.members.begin(), thread.members.end(),
                                        [&](std::size_t member) { return !messages_[member].trashOrSpam; });
        for (const std::string& label : thread.labels) {
            counts[label] += kept;
        }
    }
    return counts;
}

std::vector<MessageRecord> StoredMailbox::records(DatabaseConnection& db,
                                                  const std::vector<bool>* wanted) const {
    std::vector<MessageRecord> records;
    const std::size_t wantedCount =
        wanted ? static_cast<std::size_t>(std::count(wanted->begin(), wanted->end(), true))
               : messages_.size();
    if (wantedCount == 0) {
        return records;
    }
    records.reserve(wantedCount);
    // Flagged messages are looked up by row id, the table's own key, in row id order: each
    // lookup lands next to the last one, and no other row is read. A pass over the account's
    // rows in key order would look each of them up in the table anyway.
    if (wanted) {
        static const std::string recordByRow = recordStatements<MessageRecord>().select +
                                               " WHERE rowid = ? AND account_id = ? AND message_id = ?";
        std::vector<std::size_t> byRow;
        byRow.reserve(wantedCount);
        for (std::size_t position = 0; position < messages_.size(); ++position) {
            if ((*wanted)[position]) {
                byRow.push_back(position);
            }
        }
        // Each flagged position's place among the flagged, in position order.
        std::vector<std::size_t> placeOf(messages_.size(), 0);
        for (std::size_t place = 0; place < byRow.size(); ++place) {
            placeOf[byRow[place]] = place;
        }
        std::sort(byRow.begin(), byRow.end(),
                  [&](std::size_t a, std::size_t b) { return messages_[a].rowid < messages_[b].rowid; });
        std::vector<std::optional<MessageRecord>> found(byRow.size());
        for (const std::size_t position : byRow) {
            const Message& message = messages_[position];
            // The key columns must still match: a row id names another message once its
            // message was removed and the row reused.
            db.forEachRow(
                recordByRow, {message.rowid, accountId_, message.messageId},
                [&](const DatabaseRow& row) { found[placeOf[position]] = MessageRecord::fromRow(row); });
        }
        for (auto& record : found) {
            if (record) {
                records.push_back(std::move(*record));
            }
        }
        return records;
    }
    static const std::string recordsOfAccount =
        recordStatements<MessageRecord>().select + " WHERE account_id = ? ORDER BY message_id";
    db.forEachRow(recordsOfAccount, {accountId_},
                  [&](const DatabaseRow& row) { records.push_back(MessageRecord::fromRow(row)); });
    return records;
}

} // namespace corvane
