#include "core/render/AddressProbe.h"

#include "core/platform/Utf8.h"
#include "core/text/UnicodeText.h"

namespace corvane {

std::string addressProbe(std::string_view address) {
    std::u32string kept;
    for (const char32_t c : utf8::decode(address)) {
        if (kept.size() == 16) {
            break;
        }
        if (c > 0x20) {
            kept += c;
        }
    }
    return unicode::lowercased(utf8::encode(kept));
}

} // namespace corvane
