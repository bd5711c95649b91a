#pragma once

#include <string>

namespace corvane {

struct GmailMessagePart;

// A Smart Folder's attachment settings as a test on one attachment part.
struct AttachmentFilter {
    // As the user typed it: extensions, subtypes, full types or "type/*", separated by commas,
    // semicolons or white space. Empty allows every type.
    std::string allowedTypes;
    bool excludeInlineImages = false;

    bool includes(const GmailMessagePart& part) const;

    bool operator==(const AttachmentFilter&) const = default;
};

} // namespace corvane
