#pragma once

#include "core/auth/TokenStore.h"
#include "core/gmail/RealGmailService.h"

#include <memory>

namespace corvane::RealGmailServiceFactory {

// The production service: the token service over the token store, the shared HTTP client,
// Gmail's base URL, the standard retry policy, the system clock and secure random source.
// Throws what building the token service throws.
std::shared_ptr<RealGmailService> makeDefault(std::shared_ptr<TokenStore> tokenStore);

} // namespace corvane::RealGmailServiceFactory
