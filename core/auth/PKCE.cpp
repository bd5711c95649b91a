#include "core/auth/PKCE.h"

#include "core/platform/Base64.h"
#include "core/platform/SecureRandom.h"

#include <openssl/sha.h>

namespace corvane {

namespace {

std::string sha256(const std::string& bytes) {
    std::string digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

} // namespace

PKCE::PKCE(std::string verifierText)
    : verifier(std::move(verifierText)), challenge(base64::encodeURLSafe(sha256(verifier))) {}

PKCE PKCE::generate() {
    return PKCE(randomURLSafeString(32));
}

std::string PKCE::randomURLSafeString(std::size_t byteCount) {
    return base64::encodeURLSafe(secureRandom::bytes(byteCount));
}

} // namespace corvane
