#pragma once

#include "core/base/LoggableError.h"

#include <string>
#include <string_view>

namespace corvane {

// Data that should be base64url but is not: the same failure as a file whose content is corrupt,
// distinct from every Gmail error.
class CorruptDataError : public CorvaneError {
public:
    CorruptDataError() : CorvaneError("The data couldn't be read because it isn't in the correct format.") {}
};

namespace Base64URLDecoder {

// base64url with or without "=" padding, strictly: any other character (white space included)
// or a length of 4k+1 throws CorruptDataError. The result is the decoded bytes.
std::string decode(std::string_view text);

} // namespace Base64URLDecoder

} // namespace corvane
