#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The start of an address as a browser reads its scheme: the first 16 scalars above U+0020,
// lower-cased, so "Java\tScript:" probes as "javascript:". Both the HTML sanitiser and the
// Markdown link writer refuse script and data addresses by it.
std::string addressProbe(std::string_view address);

} // namespace corvane
