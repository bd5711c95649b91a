#include "core/gmail/GmailMessageRecords.h"

namespace corvane {

MessageRecord messageRecord(const std::string& accountId, const GmailMessageMetadata& metadata) {
    MessageRecord record;
    record.accountId = accountId;
    record.messageId = metadata.id;
    record.threadId = metadata.threadId;
    record.internalDate = metadata.internalDate;
    record.subject = metadata.subject;
    record.fromName = metadata.fromName;
    record.fromEmail = metadata.fromEmail;
    record.dateHeader = metadata.dateHeader;
    record.sizeEstimate = metadata.sizeEstimate;
    return record;
}

std::vector<MessageLabelRecord> messageLabelRecords(const std::string& accountId,
                                                    const GmailMessageMetadata& metadata) {
    std::vector<MessageLabelRecord> rows;
    rows.reserve(metadata.labelIds.size());
    for (const std::string& labelId : metadata.labelIds) {
        rows.push_back({accountId, metadata.id, labelId});
    }
    return rows;
}

} // namespace corvane
