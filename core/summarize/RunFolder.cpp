#include "core/summarize/RunFolder.h"

#include "core/platform/Uuid.h"
#include "core/tree/TreeFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace corvane {

RunFolder::RunFolder(std::string_view prompt)
    : path_(std::filesystem::temp_directory_path() / ("corvane-runner-" + Uuid::random().toString())) {
    std::filesystem::create_directories(path_.parent_path());
    if (::mkdir(path_.c_str(), 0700) != 0) {
        throw std::system_error(errno, std::generic_category(), "could not create " + path_.string());
    }
    try {
        replaceFileAtomically(prompt, promptFile(), 0600);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        throw;
    }
}

RunFolder::~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace corvane
