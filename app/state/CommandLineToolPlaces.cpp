/*
 * Pairs the CORVANE_CLI_TOOL path, once checked, with the bin folder under the user's home.
 */
#include "app/state/CommandLineToolPlaces.h"

#include "core/storage/StoragePaths.h"

#include <unistd.h>

#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

std::optional<fs::path> CommandLineToolPlaces::usableTool(const fs::path& path) {
    std::error_code error;
    // With an error code, is_regular_file returns false instead of throwing; it follows symlinks,
    // so a linked tool passes.
    if (path.empty() || !fs::is_regular_file(path, error) || ::access(path.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    return path;
}

CommandLineToolPlaces CommandLineToolPlaces::forThisBuild() {
    return {.tool = usableTool(CORVANE_CLI_TOOL),
            .binDirectory = StorageLocation::userHomeDirectory() / ".local" / "bin"};
}

} // namespace corvane
