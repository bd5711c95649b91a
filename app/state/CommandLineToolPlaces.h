#pragma once

#include "core/shell/CommandLineToolLink.h"

#include <filesystem>
#include <optional>

namespace corvane {

// Where the `corvane` command comes from and where its link goes. Corvane ships no command of
// its own: the tool is a build setting (CORVANE_CLI_TOOL), and without one the link is
// "unavailable".
struct CommandLineToolPlaces {
    // The configured tool when it is an executable file; none for a folder, a missing file or none set.
    std::optional<std::filesystem::path> tool;
    // `.local/bin` in the user's real home folder.
    std::filesystem::path binDirectory;

    static CommandLineToolPlaces forThisBuild();
    // The tool when `path` names an executable file, else none.
    static std::optional<std::filesystem::path> usableTool(const std::filesystem::path& path);
    CommandLineToolLink link() const { return {tool, binDirectory}; }
};

} // namespace corvane
