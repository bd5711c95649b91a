#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// The file's text; nothing when it is missing, unreadable or not UTF-8.
std::optional<std::string> readUTF8TextFile(const std::filesystem::path& path);

} // namespace corvane
