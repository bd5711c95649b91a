#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// The file at `relativePath` inside `folder`, normalised; none when the path would leave the folder.
std::optional<std::filesystem::path> messageFileInFolder(const std::string& relativePath,
                                                         const std::filesystem::path& folder);

} // namespace corvane
