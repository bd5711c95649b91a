#include "core/auth/SecretFile.h"

#include "core/platform/SecureRandom.h"
#include "core/storage/StoragePaths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvane::secretFile {

namespace {

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

void writeAll(int descriptor, const std::string& bytes, const std::filesystem::path& path) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno(errno, "write " + path.string());
        }
        written += static_cast<std::size_t>(result);
    }
}

enum class Step { write, rename };

// Runs the write and the rename; on failure tells which step failed, after cleaning up.
void writeAndRename(const std::string& bytes, const std::filesystem::path& target,
                    const std::filesystem::path& temporary, Step& failedStep) {
    failedStep = Step::write;
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throwErrno(errno, "create " + temporary.string());
    }
    try {
        writeAll(descriptor, bytes, temporary);
        if (::fsync(descriptor) != 0) {
            throwErrno(errno, "fsync " + temporary.string());
        }
    } catch (...) {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::close(descriptor) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throwErrno(error, "close " + temporary.string());
    }
    failedStep = Step::rename;
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throwErrno(error, "rename " + temporary.string());
    }
}

} // namespace

std::filesystem::path temporaryPath(const std::filesystem::path& target) {
    return target.parent_path() /
           ("." + target.filename().string() + "." + secureRandom::uuidString() + ".tmp");
}

void writeAtomically(const std::string& bytes, const std::filesystem::path& target) {
    createPrivateDirectories(target.parent_path());
    Step failedStep = Step::write;
    writeAndRename(bytes, target, temporaryPath(target), failedStep);
}

void write(const std::string& bytes, const std::filesystem::path& target) {
    createPrivateDirectories(target.parent_path());
    const auto temporary = temporaryPath(target);
    Step failedStep = Step::write;
    try {
        writeAndRename(bytes, target, temporary, failedStep);
    } catch (const std::system_error& error) {
        if (failedStep == Step::write) {
            throw SecretFileError("Cannot write " + temporary.string() + ".");
        }
        throw SecretFileError("Cannot install " + target.string() + ": " +
                              std::strerror(error.code().value()) + ".");
    }
}

} // namespace corvane::secretFile
