// Feeds arbitrary bytes to the reader of the user's OAuth client file, and arbitrary ids and
// secrets to the writer of one, which must read back as written.

#include "core/auth/GoogleOAuthConfiguration.h"
#include "fuzz/FuzzCheck.h"

namespace {

using namespace corvane;
using fuzz::check;

// The client the bytes hold, or none when the reader refuses them with its own error; any
// other exception escapes and the fuzzer reports it.
std::optional<GoogleOAuthConfiguration> parsed(const std::string& bytes) {
    try {
        return GoogleOAuthConfiguration::parseClientFile(bytes);
    } catch (const GoogleOAuthClientFileError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(fuzz::bytesOf(data, size));

    if (const auto client = parsed(input)) {
        check(!client->clientId.empty() && !client->clientSecret.empty(), "a client without id or secret",
              input);
        check(client->scopes ==
                  std::vector<std::string>{std::string(GoogleOAuthConfiguration::gmailReadOnlyScope)},
              "a client file widened the scope", input);
        check(client->tokenEndpoint == GoogleOAuthConfiguration::googleTokenEndpoint &&
                  client->authorizationEndpoint == GoogleOAuthConfiguration::googleAuthorizationEndpoint,
              "a client file moved an endpoint", input);
    }

    const auto [id, secret] = fuzz::splitAtNul(input);
    if (const auto written = GoogleOAuthConfiguration::clientFileData(id, secret)) {
        const auto reread = parsed(*written);
        if (id.empty() || secret.empty()) {
            check(!reread, "a written client without id or secret reads back", *written);
        } else {
            check(reread && reread->clientId == id && reread->clientSecret == secret,
                  "a written client file does not read back as written", *written);
        }
    }
    return 0;
}
