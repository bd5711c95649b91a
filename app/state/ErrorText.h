#pragma once

#include <exception>
#include <string>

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

} // namespace corvane
