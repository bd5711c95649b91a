#include "core/platform/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

AtomicFileError::AtomicFileError(Step step, const std::string& operation, const fs::path& path,
                                 int errorNumber)
    : fs::filesystem_error(operation, path, std::error_code(errorNumber, std::generic_category())),
      step_(step) {}

namespace atomicFile {

namespace {

using Step = AtomicFileError::Step;

void writeAll(int descriptor, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        const auto written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw AtomicFileError(Step::write, "write", path, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void writeFlushed(std::string_view bytes, const fs::path& path, unsigned permissions) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    if (descriptor < 0) {
        throw AtomicFileError(Step::write, "open", path, errno);
    }
    try {
        writeAll(descriptor, bytes, path);
        if (::fsync(descriptor) != 0) {
            throw AtomicFileError(Step::write, "fsync", path, errno);
        }
    } catch (...) {
        ::close(descriptor);
        ::unlink(path.c_str());
        throw;
    }
    if (::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        throw AtomicFileError(Step::write, "close", path, error);
    }
}

void syncFolder(const fs::path& folder, const fs::path& target) {
    const fs::path name = folder.empty() ? fs::path(".") : folder;
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        throw AtomicFileError(Step::syncFolder, "open folder", target, errno);
    }
    // EINVAL: the file system has nothing to flush for a folder.
    const int error = ::fsync(descriptor) != 0 && errno != EINVAL ? errno : 0;
    ::close(descriptor);
    if (error != 0) {
        throw AtomicFileError(Step::syncFolder, "fsync folder", target, error);
    }
}

} // namespace

void replace(std::string_view bytes, const fs::path& target, const fs::path& temporary,
             unsigned permissions) {
    writeFlushed(bytes, temporary, permissions);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw AtomicFileError(Step::rename, "rename", target, error);
    }
    syncFolder(target.parent_path(), target);
}

} // namespace atomicFile

} // namespace corvane
