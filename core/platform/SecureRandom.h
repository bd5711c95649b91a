#pragma once

#include <cstddef>
#include <string>

namespace corvane::secureRandom {

// Bytes from the system's cryptographically secure generator; throws CorvaneError when it fails.
std::string bytes(std::size_t count);

} // namespace corvane::secureRandom
