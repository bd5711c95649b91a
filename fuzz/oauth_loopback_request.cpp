// Feeds arbitrary bytes, as a browser connection would send them, to the loopback redirect
// listener's request reader and to the reader of a redirect address pasted by hand.

#include "core/auth/OAuthLoopbackRequest.h"
#include "core/platform/Utf8.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>

namespace {

using namespace corvane;
using fuzz::check;

// Looks at names alone, so a "code" or "error" item without a value counts as an answer; an empty
// list gives false.
bool carriesAnAnswer(const std::vector<QueryItem>& items) {
    return std::any_of(items.begin(), items.end(),
                       [](const QueryItem& item) { return item.name == "code" || item.name == "error"; });
}

void checkItems(const std::vector<QueryItem>& items, std::string_view input) {
    for (const auto& item : items) {
        check(utf8::isValid(item.name), "query item name is not UTF-8", input);
        // An item may have no value at all, which passes; a value that is present must be UTF-8
        // like the name.
        check(!item.value || utf8::isValid(*item.value), "query item value is not UTF-8", input);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);

    const auto request = OAuthLoopbackRequest::parse(input);
    // Either line ending may close the header, so a bare "GET / HTTP/1.1\n\n" is complete, and so
    // is "\r\n\n", which contains "\n\n".
    const bool complete =
        input.find("\r\n\r\n") != std::string_view::npos || input.find("\n\n") != std::string_view::npos;
    // The equality catches both mistakes: asking for more data after the blank line, and deciding
    // before it has arrived.
    check(complete == (request.kind != OAuthLoopbackRequest::Kind::needMoreData),
          "a request is incomplete exactly until its header ends", input);
    if (request.kind == OAuthLoopbackRequest::Kind::redirect)
        check(carriesAnAnswer(request.items), "a redirect without code or error", input);
    else
        check(request.items.empty(), "items outside a redirect", input);
    checkItems(request.items, input);

    // The same bytes go to the second reader whatever the first one made of them.
    if (const auto pasted = OAuthLoopbackRequest::parsePastedRedirect(input)) {
        check(carriesAnAnswer(*pasted), "a pasted redirect without code or error", input);
        checkItems(*pasted, input);
    }
    return 0;
}
