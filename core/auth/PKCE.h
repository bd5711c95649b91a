#pragma once

#include <cstddef>
#include <string>

namespace corvane {

// A proof key for one sign-in (RFC 7636, S256): the verifier stays with us until the code
// exchange, the challenge goes into the authorization address.
struct PKCE {
    std::string verifier;
    std::string challenge;

    explicit PKCE(std::string verifier);

    static PKCE generate();

    // base64url without padding of that many secure random bytes.
    static std::string randomURLSafeString(std::size_t byteCount);

    bool operator==(const PKCE&) const = default;
};

} // namespace corvane
