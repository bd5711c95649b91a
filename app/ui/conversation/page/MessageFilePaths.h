#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace corvane {

// Whether `candidate`, made lexically normal, lies strictly inside `root` (made normal too),
// compared component by component; the root itself is not inside itself.
bool isLexicallyInside(const std::filesystem::path& candidate, const std::filesystem::path& root);

// The file a relative path names inside the folder, or none when the path is empty, absolute or
// climbs out of the folder.
std::optional<std::filesystem::path> messageFileURL(std::string_view relativePath,
                                                    const std::filesystem::path& folder);

} // namespace corvane
