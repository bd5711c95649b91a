#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace corvane {

// Marks errors whose user-facing description may be written to the log once it has
// been scrubbed; other errors are logged only by their type.
class LoggableError {
public:
    virtual ~LoggableError() = default;
};

// Errors that only attribute another failure to something (an account, say). Logs describe
// the wrapped error in their place.
class AttributedError {
public:
    virtual ~AttributedError() = default;
    virtual const std::exception_ptr& underlying() const = 0;
};

// Base of Corvane's own error types: what() is the user-facing description.
class CorvaneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace corvane
