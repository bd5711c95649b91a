#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// A step of an atomic replacement failed; `code()` holds the errno and `path1()` the file the
// step worked on (the temporary file while writing, the target after).
class AtomicFileError : public std::filesystem::filesystem_error {
public:
    enum class Step {
        write,      // nothing changed under the target's name
        rename,     // nothing changed under the target's name
        syncFolder, // the new file is in place, but the rename may not survive a crash
    };

    AtomicFileError(Step step, const std::string& operation, const std::filesystem::path& path,
                    int errorNumber);
    Step step() const { return step_; }

private:
    Step step_;
};

namespace atomicFile {

// Replaces `target` with `bytes` so that neither a reader nor a crash ever sees part of a file:
// the bytes go to `temporary` (a new name in the target's folder, created with `permissions`
// under the umask), are flushed, and the file is renamed over the target; then the folder is
// flushed so that the rename itself lasts. The temporary file never stays behind. Throws
// AtomicFileError.
void replace(std::string_view bytes, const std::filesystem::path& target,
             const std::filesystem::path& temporary, unsigned permissions);

} // namespace atomicFile

} // namespace corvane
