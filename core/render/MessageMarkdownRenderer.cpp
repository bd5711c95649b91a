/*
 * Builds the Markdown file of a message: metadata entries between two "---" lines, then the body.
 * The body comes from the HTML part if that converts to something visible, else from the plain
 * text, and is then tidied and has its quoted history marked. Attachments are matched to their
 * extracted paths by position, so the filter passed in must be the one the paths were made with.
 * The entries and the image map are also built separately, for callers that write another format.
 */
#include "core/render/MessageMarkdownRenderer.h"

#include "core/platform/Utf8.h"
#include "core/render/ContentID.h"
#include "core/render/markdown/HTMLToMarkdown.h"
#include "core/render/MessageParts.h"
#include "core/render/QuotedHistory.h"
#include "core/render/UtcDateText.h"
#include "core/text/UnicodeText.h"

#include <unicode/uchar.h>

namespace corvane::MessageMarkdownRenderer {
namespace {

using unicode::Regex;

std::string headerValue(const GmailFullMessage& message, const std::string& name) {
    return message.header(name).value_or(std::string());
}

// Splits on Unicode white space, so a header folded over several lines still gives one id per
// entry. Runs of white space give no empty ids, and an empty header gives an empty list.
std::vector<std::string> referenceIds(const std::string& header) {
    std::vector<std::string> ids;
    std::string current;
    for (const char32_t c : utf8::decode(header)) {
        if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) {
            if (!current.empty())
                ids.push_back(std::move(current));
            // A moved-from string has no specified content, so it is emptied before the next id is
            // collected.
            current.clear();
        } else {
            utf8::append(current, c);
        }
    }
    if (!current.empty())
        ids.push_back(std::move(current));
    return ids;
}

std::string attachmentDescription(std::size_t index, const GmailMessagePart& part,
                                  const AttachmentsRenderMode& mode) {
    const std::string filename = part.filename.value_or(std::string());
    std::string name = filename;
    if (mode.kind == AttachmentsRenderMode::Kind::extracted)
        name = "../" + (index < mode.paths.size() ? mode.paths[index] : filename);
    const std::string mimeType = part.mimeType.value_or("application/octet-stream");
    const std::int64_t size = part.body && part.body->size ? *part.body->size : 0;
    return name + " (" + mimeType + ", " + std::to_string(size) + " bytes)";
}

std::optional<std::string> plainText(const GmailFullMessage& message) {
    if (!message.payload)
        return std::nullopt;
    const auto part = message.firstPart("text/plain");
    return part ? readableText(*part) : std::nullopt;
}

// Both image-reference patterns need "cid:"; most bodies have none and skip the regex passes.
bool mentionsContentID(std::string_view text) {
    // Looks for each colon and compares the three bytes before it, ignoring case, so "CID:" counts
    // too. The test for i >= 3 comes first because i - 3 would wrap for a colon nearer the start.
    for (std::size_t i = text.find(':'); i != std::string_view::npos; i = text.find(':', i + 1))
        if (i >= 3 && unicode::lowercased(text.substr(i - 3, 3)) == "cid")
            return true;
    return false;
}

// Group 1 is the image's alternative text and group 2 the id without its "cid:", which is put back
// when no extracted file matches. The id goes through the same normalisation as the keys of the
// map, or the lookup would miss. Angle brackets let the target hold characters such as spaces or
// parentheses that would end a bare one.
std::string cidImageReplacement(const std::vector<std::string>& groups,
                                const std::map<std::string, std::string>& images) {
    const auto found = images.find(normalizeContentID(groups[2]));
    const std::string target =
        found != images.end() ? "../" + unicode::percentEncodedPath(found->second) : "cid:" + groups[2];
    return "![" + groups[1] + "](<" + target + ">)";
}

// Lines end at a line feed, a carriage return with or without a following line feed,
// or any other newline character. Read byte-wise: bodies run to megabytes.
std::vector<std::string_view> bodyLines(std::string_view validText) {
    // The lines are views into the text passed in, which must outlive them.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    const auto endLine = [&](std::size_t terminatorLength) {
        lines.push_back(validText.substr(start, i - start));
        i += terminatorLength;
        start = i;
    };
    while (i < validText.size()) {
        const auto byte = static_cast<unsigned char>(validText[i]);
        const std::string_view rest = validText.substr(i);
        // Tested before the single-byte terminators: otherwise the pair would end two lines and
        // add an empty one between them. The longer sequences below are the UTF-8 forms of U+0085,
        // U+2028 and U+2029; in valid UTF-8 their bytes can't match inside another character.
        if (byte == '\r' && rest.starts_with("\r\n"))
            endLine(2);
        else if (byte >= 0x0A && byte <= 0x0D)
            endLine(1);
        else if (rest.starts_with("\xC2\x85"))
            endLine(2);
        else if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9"))
            endLine(3);
        else
            ++i;
    }
    // The rest after the last terminator is a line too, so empty text gives one empty line.
    lines.push_back(validText.substr(start));
    return lines;
}

std::string tidyBody(std::string_view text) {
    // Kept in a named variable because the lines below point into it.
    const std::string valid = utf8::sanitized(text);
    std::string out;
    bool previousEmpty = false;
    bool first = true;
    for (std::string_view line : bodyLines(valid)) {
        // Stripped before the emptiness test, so a line of only spaces or tabs counts as empty.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        // A run of empty lines shrinks to one: "a\n\n\n\nb" becomes "a\n\nb".
        if (line.empty() && previousEmpty)
            continue;
        previousEmpty = line.empty();
        if (!first)
            out += '\n';
        out += line;
        first = false;
    }
    return unicode::trimWhitespaceAndNewlines(out);
}

} // namespace

// The order here is the order in the written file. A missing header still gives an entry, with an
// empty value, whereas the two flags appear only when set.
std::vector<MetadataEntry> metadataEntries(const GmailFullMessage& message, const MessageRecord& metadata,
                                           const std::optional<std::string>& summary,
                                           const AttachmentsRenderMode& attachmentsMode,
                                           const AttachmentFilter& attachmentFilter, bool isDraft,
                                           bool isScheduled) {
    std::vector<MetadataEntry> entries;
    entries.push_back(
        MetadataEntry::field("date", metadata.internalDate ? utcDateText(*metadata.internalDate) : ""));
    for (const auto& [key, header] :
         {std::pair{"from", "From"}, {"to", "To"}, {"cc", "Cc"}, {"subject", "Subject"}})
        entries.push_back(MetadataEntry::field(key, headerValue(message, header)));
    if (isDraft)
        entries.push_back(MetadataEntry::flag("draft"));
    if (isScheduled)
        entries.push_back(MetadataEntry::flag("scheduled"));
    entries.push_back(MetadataEntry::field("message_id", metadata.messageId));
    entries.push_back(MetadataEntry::field("thread_id", metadata.threadId));
    entries.push_back(MetadataEntry::field("in_reply_to", headerValue(message, "In-Reply-To")));
    entries.push_back(MetadataEntry::list("references", referenceIds(headerValue(message, "References"))));
    std::vector<std::string> attachments;
    const auto parts = message.attachmentParts(attachmentFilter);
    for (std::size_t i = 0; i < parts.size(); ++i)
        attachments.push_back(attachmentDescription(i, parts[i], attachmentsMode));
    entries.push_back(MetadataEntry::list("attachments", std::move(attachments)));
    entries.push_back(MetadataEntry::field("summary", summary.value_or(std::string())));
    return entries;
}

std::map<std::string, std::string> inlineImagePaths(const GmailFullMessage& message,
                                                    const AttachmentsRenderMode& attachmentsMode,
                                                    const AttachmentFilter& attachmentFilter) {
    std::map<std::string, std::string> images;
    // With nothing extracted there are no files to point at, so image references stay unresolved.
    if (attachmentsMode.kind == AttachmentsRenderMode::Kind::metadataOnly)
        return images;
    const auto parts = message.attachmentParts(attachmentFilter);
    // Stops at the shorter of the two lists; parts without a path get no entry.
    for (std::size_t i = 0; i < parts.size() && i < attachmentsMode.paths.size(); ++i) {
        if (!parts[i].headers)
            continue;
        for (const auto& header : *parts[i].headers) {
            if (unicode::lowercased(header.name) == "content-id") {
                // Only the first Content-ID header of a part is used. If two parts share an id,
                // the later one's path replaces the earlier.
                images[normalizeContentID(header.value)] = attachmentsMode.paths[i];
                break;
            }
        }
    }
    return images;
}

std::string body(const GmailFullMessage& message, const AttachmentsRenderMode& attachmentsMode,
                 const AttachmentFilter& attachmentFilter, bool formatted) {
    const auto images = inlineImagePaths(message, attachmentsMode, attachmentFilter);
    std::optional<std::string> converted;
    if (message.payload)
        if (const auto html = message.firstPart("text/html"))
            if (const auto text = readableText(*html))
                converted = convertHTMLToMarkdown(*text, images, formatted);

    std::string text;
    // HTML that converts to nothing but white space gives way to the plain text, if there is any
    // to read.
    if (converted && !unicode::trimWhitespaceAndNewlines(*converted).empty()) {
        text = *converted;
    } else if (auto plain = plainText(message)) {
        text = std::move(*plain);
        if (mentionsContentID(text)) {
            const auto replace = [&](const std::vector<std::string>& groups) {
                return cidImageReplacement(groups, images);
            };
            text = replacingContentIDImageReferences(text, replace);
        }
    } else {
        // Neither source gave usable text: what is left is a blank conversion or nothing, which
        // tidying reduces to an empty body.
        text = converted.value_or(std::string());
    }
    // Tidying comes first, so the quoted history is looked for in text whose lines all end in a
    // plain line feed.
    return markQuotedHistory(tidyBody(text));
}

std::string render(const GmailFullMessage& message, const MessageRecord& metadata,
                   const std::optional<std::string>& summary, const AttachmentsRenderMode& attachmentsMode,
                   const AttachmentFilter& attachmentFilter, bool isDraft, bool isScheduled, bool formatted) {
    std::string file = "---\n";
    for (const auto& entry :
         metadataEntries(message, metadata, summary, attachmentsMode, attachmentFilter, isDraft, isScheduled))
        file += frontMatterEntry(entry) + "\n";
    // The second line feed leaves the empty line between the front matter and the body.
    file += "---\n\n";
    file += body(message, attachmentsMode, attachmentFilter, formatted);
    file += "\n";
    return file;
}

} // namespace corvane::MessageMarkdownRenderer
