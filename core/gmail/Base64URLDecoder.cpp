#include "core/gmail/Base64URLDecoder.h"

#include "core/platform/Base64.h"

namespace corvane::Base64URLDecoder {

std::string decode(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    // Zero to three "=": a length of 4k+1 gets three and is then rejected as malformed.
    while (standard.size() % 4 != 0) {
        standard.push_back('=');
    }
    auto bytes = base64::decode(standard);
    if (!bytes) {
        throw CorruptDataError();
    }
    return std::move(*bytes);
}

} // namespace corvane::Base64URLDecoder
