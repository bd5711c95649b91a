#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

// What a browser does with the loopback listener: sends a request (in pieces if asked) and
// reads the answer until the connection closes. An empty answer means closed without one.
struct BrowserStandIn {
    // Nothing when the connection was refused.
    static std::optional<std::string> send(std::uint16_t port, const std::vector<std::string>& pieces);
    static std::optional<std::string> get(std::uint16_t port, const std::string& target);
    // GET of a full "http://127.0.0.1:<port>/..." address, as the redirect sends the browser.
    static std::optional<std::string> open(const std::string& url);

    // The body of an HTTP answer, after checking its Content-Length.
    static std::string body(const std::string& answer);
};

} // namespace corvane::testing
