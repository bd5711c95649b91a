#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct QueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const QueryItem&) const = default;
};

// The query items after the first "?" up to "#", percent-decoded ("+" stays "+"), in order.
std::vector<QueryItem> queryItems(std::string_view text);

// What the loopback listener has received so far on one connection.
struct OAuthLoopbackRequest {
    enum class Kind { redirect, needMoreData, ignore };

    Kind kind = Kind::ignore;
    // The redirect's query items; empty for the other kinds.
    std::vector<QueryItem> items;

    static OAuthLoopbackRequest parse(std::string_view received);

    // The query items of a redirect address or query pasted by hand, or nothing.
    static std::optional<std::vector<QueryItem>> parsePastedRedirect(std::string_view pasted);

    bool operator==(const OAuthLoopbackRequest&) const = default;
};

} // namespace corvane
