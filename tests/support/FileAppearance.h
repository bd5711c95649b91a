#pragma once

#include <chrono>
#include <filesystem>

namespace corvane::testing {

// Waits until `path` exists, without polling: the kernel reports each name made or moved into its
// folder, so a real child process that makes the file ends the wait at once. False when the file
// is still missing after `bound`.
bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds bound);

} // namespace corvane::testing
