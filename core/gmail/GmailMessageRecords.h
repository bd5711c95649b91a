#pragma once

#include "core/gmail/GmailService.h"
#include "core/model/Records.h"

#include <string>
#include <vector>

namespace corvane {

// The stored row of a message known from its Gmail metadata: Gmail's fields as they came, none
// of Corvane's own state (creation time, cached copy) set.
MessageRecord messageRecord(const std::string& accountId, const GmailMessageMetadata& metadata);

// One label row per entry of the message's label ids, in their order.
std::vector<MessageLabelRecord> messageLabelRecords(const std::string& accountId,
                                                    const GmailMessageMetadata& metadata);

} // namespace corvane
