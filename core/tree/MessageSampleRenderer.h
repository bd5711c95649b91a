#pragma once

#include "core/gmail/GmailFullMessage.h"
#include "core/gmail/GmailService.h"
#include "core/model/Records.h"

#include <optional>
#include <string>

// Shows how a Smart Folder would write one message, without writing anything: the same
// renderers and names as the tree writer, without draft or scheduled flags, attachment
// names unique only among the message's own attachments.
namespace corvane::MessageSampleRenderer {

// The message file's text in `format`. Never fails.
std::string render(const GmailFullMessage& message, const MessageRecord& metadata, MessageFormat format,
                   const std::optional<std::string>& summary, bool extractAttachments,
                   const std::string& attachmentTypes, bool excludeInlineImages);

// "messages/" and the file name, relative to the output folder.
std::string messagePath(const MessageRecord& record, MessageFormat format);

} // namespace corvane::MessageSampleRenderer
