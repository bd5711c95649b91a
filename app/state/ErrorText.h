#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace corvane {

// The user-facing description of a caught error: what() of a standard exception.
inline std::string errorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

// The text followed by a full stop, unless it already ends a sentence: error descriptions mostly
// end with their own, and another sentence joined after one must not double it.
inline std::string asSentence(std::string text) {
    for (const std::string_view end : {".", "!", "?", "\u2026"}) {
        if (text.ends_with(end)) {
            return text;
        }
    }
    return text + ".";
}

} // namespace corvane
