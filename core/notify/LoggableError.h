#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

// Marks errors whose user-facing description may be written to the log once it has
// been scrubbed; other errors are logged only by their type.
class LoggableError {
public:
    virtual ~LoggableError() = default;
};

// Base of Corvane's own error types: what() is the user-facing description.
class CorvaneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace corvane
