/*
 * Turns a message into an HTML page: it picks the body, gets the metadata entries and inline image
 * paths from the Markdown renderer, and passes them all to sanitizedDocument, which cleans the
 * body and writes the head. A parse failure there becomes an empty string instead of an exception.
 */
#include "core/render/MessageHTMLRenderer.h"

#include "core/platform/HtmlEscaping.h"
#include "core/render/html/HtmlDocument.h"
#include "core/render/MessageParts.h"

namespace corvane::MessageHTMLRenderer {
namespace {

std::string pageBodyHTML(const GmailFullMessage& message) {
    if (!message.payload)
        return {};
    // A readable HTML part wins even when its text is empty; the plain part below must have some.
    if (const auto htmlPart = message.firstPart("text/html"))
        if (auto text = readableText(*htmlPart))
            return std::move(*text);
    // HTML parsers drop one line feed right after the pre tag, so a text that starts with an empty
    // line keeps it.
    if (const auto plainPart = message.firstPart("text/plain"))
        if (const auto text = readableText(*plainPart); text && !text->empty())
            return "<pre style=\"white-space: pre-wrap\">\n" + escapeHTML(*text) + "</pre>";
    return {};
}

} // namespace

std::string render(const GmailFullMessage& message, const MessageRecord& metadata,
                   const std::optional<std::string>& summary,
                   const MessageMarkdownRenderer::AttachmentsRenderMode& attachmentsMode,
                   const AttachmentFilter& attachmentFilter, bool isDraft, bool isScheduled) {
    const auto entries = MessageMarkdownRenderer::metadataEntries(message, metadata, summary, attachmentsMode,
                                                                  attachmentFilter, isDraft, isScheduled);
    const auto images = MessageMarkdownRenderer::inlineImagePaths(message, attachmentsMode, attachmentFilter);
    const std::string title = message.header("Subject").value_or(std::string());
    try {
        return sanitizedDocument(pageBodyHTML(message), title, entries, images);
    } catch (const html::HtmlParseError&) {
        return {};
    }
}

} // namespace corvane::MessageHTMLRenderer
