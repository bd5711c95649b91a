#pragma once

#include "core/model/Records.h"

#include <string>
#include <string_view>

namespace corvane::MessageFilenameGenerator {

// "date - sender - subject [id]" followed by `fileExtension` exactly as given, within
// about 240 bytes of UTF-8 (a very long id can exceed it). Never fails.
std::string filename(const MessageRecord& record, std::string_view fileExtension);

} // namespace corvane::MessageFilenameGenerator
