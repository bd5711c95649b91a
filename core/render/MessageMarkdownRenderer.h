#pragma once

#include "core/gmail/AttachmentFilter.h"
#include "core/gmail/GmailFullMessage.h"
#include "core/model/Records.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Markdown message file: front matter with the message's metadata, an empty line and
// the body converted to Markdown. The tree writer and the summariser assemble files from
// these operations exactly as render() does.
namespace corvane::MessageMarkdownRenderer {

inline constexpr std::string_view quotedHistoryMarker = "<!-- quoted-history -->";

// One front-matter entry.
struct MetadataEntry {
    enum class Kind { field, list, flag };

    Kind kind = Kind::field;
    std::string key;
    std::string value;               // field only, raw (cleaned when written)
    std::vector<std::string> values; // list only

    static MetadataEntry field(std::string key, std::string value) {
        return {Kind::field, std::move(key), std::move(value), {}};
    }
    static MetadataEntry list(std::string key, std::vector<std::string> values) {
        return {Kind::list, std::move(key), {}, std::move(values)};
    }
    static MetadataEntry flag(std::string key) { return {Kind::flag, std::move(key), {}, {}}; }

    bool operator==(const MetadataEntry&) const = default;
};

// How a message's attachments are handled.
struct AttachmentsRenderMode {
    enum class Kind { extracted, metadataOnly };

    Kind kind = Kind::metadataOnly;
    // extracted only: path i (relative to the output folder's root) belongs to the i-th part
    // of attachmentParts(filter).
    std::vector<std::string> paths;

    static AttachmentsRenderMode extracted(std::vector<std::string> paths) {
        return {Kind::extracted, std::move(paths)};
    }
    static AttachmentsRenderMode metadataOnly() { return {Kind::metadataOnly, {}}; }

    bool operator==(const AttachmentsRenderMode&) const = default;
};

// The whole file text. Never fails.
std::string render(const GmailFullMessage& message, const MessageRecord& metadata,
                   const std::optional<std::string>& summary, const AttachmentsRenderMode& attachmentsMode,
                   const AttachmentFilter& attachmentFilter, bool isDraft, bool isScheduled, bool formatted);

std::vector<MetadataEntry> metadataEntries(const GmailFullMessage& message, const MessageRecord& metadata,
                                           const std::optional<std::string>& summary,
                                           const AttachmentsRenderMode& attachmentsMode,
                                           const AttachmentFilter& attachmentFilter, bool isDraft,
                                           bool isScheduled);

// The Markdown body: converted HTML, else the plain text with its image references
// rewritten; tidied and with its quoted history marked.
std::string body(const GmailFullMessage& message, const AttachmentsRenderMode& attachmentsMode,
                 const AttachmentFilter& attachmentFilter, bool formatted);

// The text of one entry in the front matter (a list may span several lines).
std::string frontMatterEntry(const MetadataEntry& entry);

// A value in its front-matter form: plain when a YAML reader takes it as that text,
// quoted otherwise.
std::string frontMatterValue(std::string_view value);

// "key: []", or "key:" followed by one "  - value" line per value.
std::string frontMatterList(std::string_view key, const std::vector<std::string>& values);

// Content-ID key to extracted path (relative to the output folder's root).
std::map<std::string, std::string> inlineImagePaths(const GmailFullMessage& message,
                                                    const AttachmentsRenderMode& attachmentsMode,
                                                    const AttachmentFilter& attachmentFilter);

// Newline and control characters become spaces; the ends are trimmed of white space.
std::string cleanedValue(std::string_view value);

} // namespace corvane::MessageMarkdownRenderer
