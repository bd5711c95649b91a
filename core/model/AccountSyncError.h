#pragma once

#include "core/base/LoggableError.h"

#include <exception>
#include <string>

namespace corvane {

// A sync failure attributed to one account. Its description is the underlying error's, and
// classification and log redaction look through it to `underlying`.
class AccountSyncError : public CorvaneError, public AttributedError {
public:
    AccountSyncError(std::string accountId, std::exception_ptr underlying);

    const std::string& accountId() const { return accountId_; }
    const std::exception_ptr& underlying() const override { return underlying_; }

    // Rethrows the underlying error; lets callers inspect it with catch clauses.
    [[noreturn]] void rethrowUnderlying() const;

private:
    std::string accountId_;
    std::exception_ptr underlying_;
};

} // namespace corvane
