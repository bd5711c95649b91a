#pragma once

// What every fuzz target needs to turn a broken promise into a crash the fuzzer keeps.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::fuzz {

// Reports what was broken, with the text that shows it, and aborts so libFuzzer saves the input.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void check(bool holds, const char* what, std::string_view detail = {}) {
    if (!holds)
        fail(what, detail);
}

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Splits the input at its first NUL, so one input can fill two fields; without a NUL the
// second part is empty.
inline std::pair<std::string, std::string> splitAtNul(std::string_view input) {
    const auto nul = input.find('\0');
    if (nul == std::string_view::npos)
        return {std::string(input), {}};
    return {std::string(input.substr(0, nul)), std::string(input.substr(nul + 1))};
}

} // namespace corvane::fuzz
