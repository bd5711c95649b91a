#pragma once

#include <filesystem>
#include <string_view>

namespace corvane {

// A fresh "corvane-runner-<UUID>" folder (0700) in the temporary directory holding the
// prompt as "prompt.md" (0600); removed with everything in it when the object goes away.
class RunFolder {
public:
    // Throws the file system's error; nothing is left behind then.
    explicit RunFolder(std::string_view prompt);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path promptFile() const { return path_ / "prompt.md"; }

private:
    std::filesystem::path path_;
};

} // namespace corvane
