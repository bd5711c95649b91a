#include "core/model/AccountSyncError.h"

namespace corvane {
namespace {

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

} // namespace

AccountSyncError::AccountSyncError(std::string accountId, std::exception_ptr underlying)
    : CorvaneError(describe(underlying)), accountId_(std::move(accountId)),
      underlying_(std::move(underlying)) {}

void AccountSyncError::rethrowUnderlying() const {
    std::rethrow_exception(underlying_);
}

} // namespace corvane
