#include "core/platform/Sha256Hex.h"

#include "core/platform/OpenSsl.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace corvane {

std::string sha256Hex(std::string_view bytes) {
    openSsl::start();
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available from OpenSSL.");
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0f];
    }
    return text;
}

} // namespace corvane
