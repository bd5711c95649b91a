#pragma once

#include "app/ui/conversation/page/MessageFileLoad.h"
#include "core/platform/Fnv1a.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What a message view shows about a message file, derived from its loaded document.
namespace corvane {

// "To a, b · Cc c", each value shortened to its display name.
std::string recipientsText(const std::vector<std::string>& to, const std::vector<std::string>& cc);
// "To: <full values>\nCc: <full values>".
std::string recipientsHelp(const std::vector<std::string>& to, const std::vector<std::string>& cc);

// At most 60 words of the document's text before its quoted history, without markup.
std::string previewText(const MessageFileDocument& document);

// The visible length, in characters, of each block of text a message file's page shows (its
// paragraphs, list items, headings, quoted lines; blocks past the 4,096th count as one), for a
// guess at the page's height before it measures itself. One pass, like `previewText`.
std::vector<std::uint32_t> visibleTextBlocks(std::string_view text, bool isHTML);

// An attachment entry's path ("../attachments/t/a.pdf" or a bare name) and its key
// ("application/pdf|1234", or the whole entry when it carries no type and size).
std::string attachmentPath(std::string_view entry);
std::string attachmentKey(std::string_view entry);

// The entries shown as chips. With the message fetched from Gmail, the entries whose key is one
// of its inline images' keys are left out; without it, image entries whose file the page's body
// shows as an image (`bodyImageSources`: `imageSources` of the file as written).
std::vector<std::string> shownAttachments(const std::vector<std::string>& entries,
                                          const std::optional<std::set<std::string>>& inlineImageKeys,
                                          const std::vector<std::string>& bodyImageSources);
// The `src` values of `img` tags (entity-decoded) and the destinations of Markdown images, by
// the text. Linear, like `previewText`: neither may grow faster than the file.
std::vector<std::string> imageSources(std::string_view text);

// The chip's name: the path's last component, percent-decoded when that works.
std::string attachmentName(std::string_view path);
// For a saved attachment ("../attachments/…"), its path inside the output folder; none otherwise.
std::optional<std::string> savedAttachmentPath(std::string_view entry);

// The hue in [0, 1) of a text's colour; saturation 0.62 and brightness 0.72 go with it.
double accountHue(std::string_view text);

} // namespace corvane
