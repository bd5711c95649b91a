#pragma once

#include <filesystem>
#include <optional>

namespace corvane {

// Stands in for the volume's "supports case-sensitive names" resource value: Linux has no
// such query, so the answer comes from the file system type and the folder's casefold flag.
// Returns nothing when the folder cannot be examined.
std::optional<bool> volumeSupportsCaseSensitiveNames(const std::filesystem::path& folder);

} // namespace corvane
