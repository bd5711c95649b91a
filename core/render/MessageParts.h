#pragma once

#include "core/gmail/GmailFullMessage.h"

#include <optional>
#include <string>

namespace corvane {

// The part's decoded text; a body that cannot be decoded counts as absent.
inline std::optional<std::string> readableText(const GmailMessagePart& part) {
    try {
        return part.decodedText();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace corvane
