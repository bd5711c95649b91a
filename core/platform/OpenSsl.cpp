#include "core/platform/OpenSsl.h"

#include <openssl/crypto.h>

#include <mutex>

namespace corvane::openSsl {

void start() {
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

} // namespace corvane::openSsl
