#pragma once

#include "core/render/MessageMarkdownRenderer.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The HTML message file: the message's own HTML with active content removed (or its plain
// text in a preformatted block), under a head with the charset, the title and one meta tag
// per front-matter entry.
namespace corvane::MessageHTMLRenderer {

// The page text; the empty string when no page can be produced. Never fails.
std::string render(const GmailFullMessage& message, const MessageRecord& metadata,
                   const std::optional<std::string>& summary,
                   const MessageMarkdownRenderer::AttachmentsRenderMode& attachmentsMode,
                   const AttachmentFilter& attachmentFilter, bool isDraft, bool isScheduled);

// The sanitised page for a body's HTML. `inlineImagePaths` maps Content-ID keys to paths
// relative to the output folder's root. Throws html::HtmlParseError when parsing fails.
std::string sanitizedDocument(std::string_view html, std::string_view title,
                              const std::vector<MessageMarkdownRenderer::MetadataEntry>& entries,
                              const std::map<std::string, std::string>& inlineImagePaths);

} // namespace corvane::MessageHTMLRenderer
