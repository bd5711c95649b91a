#pragma once

#include "app/state/UserActionPorts.h"
#include "core/services/AccountRoutingGmailService.h"
#include "core/storage/StoragePaths.h"

#include <optional>
#include <string>

namespace corvane {

// Google's endpoints replaced by a stand-in on this machine (the end-to-end test's), named by
// one environment variable holding the stand-in's base URL. Only a loopback http URL is
// honoured, so the variable can never send a token to another host; any other value is
// ignored with a warning in the log.
struct GoogleEndpointOverride {
    static constexpr const char* variable = "CORVANE_GOOGLE_STAND_IN";

    // "token", "revoke" and "gmail/v1/" under the base URL; none when unset or refused.
    static std::optional<GoogleEndpoints> fromEnvironment(const Environment& environment);
    // True for http://127.0.0.1, http://[::1] or http://localhost, any port, no user info.
    static bool isLoopbackHttpURL(const std::string& url);
    // The production Gmail service over the storage root's client file, reaching `endpoints`.
    static AccountRoutingGmailService::RealServiceFactory gmailFactory(GoogleEndpoints endpoints,
                                                                       StorageLocation location);
};

} // namespace corvane
