#include "core/platform/SecureRandom.h"

#include "core/base/LoggableError.h"

#include <cstdio>
#include <openssl/rand.h>

namespace corvane::secureRandom {

std::string bytes(std::size_t count) {
    std::string out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        throw CorvaneError("The system's secure random generator failed.");
    }
    return out;
}

std::string uuidString() {
    std::string raw = bytes(16);
    raw[6] = static_cast<char>((raw[6] & 0x0F) | 0x40);
    raw[8] = static_cast<char>((raw[8] & 0x3F) | 0x80);
    std::string text;
    char digits[3];
    for (std::size_t index = 0; index < raw.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) {
            text += '-';
        }
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(raw[index]));
        text += digits;
    }
    return text;
}

} // namespace corvane::secureRandom
