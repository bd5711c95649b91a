#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The user's real home folder from the password database; none without an entry or a home.
std::optional<std::string> userHomeFolder();

// The path with the home folder (exact, case-sensitive) replaced by "~".
std::string abbreviatingHomeDirectory(const std::string& path, const std::optional<std::string>& home);
std::string abbreviatingHomeDirectory(const std::string& path);

// The pieces of a folder path as the user reads them: "Home", "Documents", "Mail".
std::vector<std::string> friendlyFolderComponents(const std::string& path,
                                                  const std::optional<std::string>& home);

// A folder path as the user reads it: "Home › Documents › Mail", "iCloud Drive › Notes".
std::string friendlyFolderPath(const std::string& path, const std::optional<std::string>& home);
std::string friendlyFolderPath(const std::string& path);

} // namespace corvane
