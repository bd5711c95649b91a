#include "core/tree/MessageSampleRenderer.h"

#include "core/render/MessageFilenameGenerator.h"
#include "core/render/MessageHTMLRenderer.h"
#include "core/render/MessageMarkdownRenderer.h"
#include "core/text/FilenameSanitizer.h"
#include "core/tree/TreeSyncPlan.h"

namespace corvane::MessageSampleRenderer {
namespace {

std::vector<std::string> attachmentPaths(const GmailFullMessage& message, const std::string& threadId,
                                         const AttachmentFilter& filter) {
    TreeSyncPlan::AttachmentNames names;
    names.folder = "attachments/" + FilenameSanitizer::sanitize(threadId, "thread");
    std::vector<std::string> paths;
    const auto parts = message.attachmentParts(filter);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& part = parts[i];
        const std::string key = part.partId && !part.partId->empty() ? *part.partId : "#" + std::to_string(i);
        const std::string preferred =
            FilenameSanitizer::sanitize(part.filename.value_or("attachment"), "attachment");
        paths.push_back(names.uniqueAttachmentName(key, preferred));
    }
    return paths;
}

} // namespace

std::string render(const GmailFullMessage& message, const MessageRecord& metadata, MessageFormat format,
                   const std::optional<std::string>& summary, bool extractAttachments,
                   const std::string& attachmentTypes, bool excludeInlineImages) {
    using MessageMarkdownRenderer::AttachmentsRenderMode;
    const AttachmentFilter filter{attachmentTypes, excludeInlineImages};
    const auto mode =
        extractAttachments
            ? AttachmentsRenderMode::extracted(attachmentPaths(message, metadata.threadId, filter))
            : AttachmentsRenderMode::metadataOnly();
    switch (format) {
    case MessageFormat::html:
        return MessageHTMLRenderer::render(message, metadata, summary, mode, filter, false, false);
    case MessageFormat::markdown:
    case MessageFormat::simpleMarkdown:
        break;
    }
    return MessageMarkdownRenderer::render(message, metadata, summary, mode, filter, false, false,
                                           format == MessageFormat::markdown);
}

std::string messagePath(const MessageRecord& record, MessageFormat format) {
    return "messages/" + MessageFilenameGenerator::filename(record, "") + "." +
           std::string(fileExtension(format));
}

} // namespace corvane::MessageSampleRenderer
