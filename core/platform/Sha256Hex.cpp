#include "core/platform/Sha256Hex.h"

#include "core/platform/OpenSsl.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace corvane {

namespace {

// Fetched once: the implicit fetch behind EVP_sha256() looks the algorithm up in the provider
// store, under its lock, on every digest, and tree writes take one digest per message.
const EVP_MD* sha256Algorithm() {
    static const EVP_MD* const algorithm = [] {
        openSsl::start();
        return EVP_MD_fetch(nullptr, "SHA256", nullptr);
    }();
    return algorithm;
}

} // namespace

std::string sha256Hex(std::string_view bytes) {
    const EVP_MD* algorithm = sha256Algorithm();
    // One context per thread, set up afresh for each digest, so a digest allocates nothing.
    thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                                       &EVP_MD_CTX_free);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!algorithm || !context || EVP_DigestInit_ex2(context.get(), algorithm, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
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
