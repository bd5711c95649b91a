#include "core/platform/SecureRandom.h"

#include "core/base/LoggableError.h"
#include "core/platform/OpenSsl.h"

#include <openssl/rand.h>

namespace corvane::secureRandom {

std::string bytes(std::size_t count) {
    openSsl::start();
    std::string out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        throw CorvaneError("The system's secure random generator failed.");
    }
    return out;
}

} // namespace corvane::secureRandom
