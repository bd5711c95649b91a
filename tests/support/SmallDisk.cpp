#include "tests/support/SmallDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::testing {

namespace {

std::filesystem::path fillerPath(const std::filesystem::path& disk) {
    return disk / ".filler";
}

} // namespace

SmallDisk::SmallDisk(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_) {
        ::umount2(path().c_str(), MNT_DETACH);
    }
}

void SmallDisk::fill() {
    const int file = ::open(fillerPath(path()).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0) {
        throw std::runtime_error("cannot create the filler file on the small disk");
    }
    const std::vector<char> block(4096, 'x');
    // Smaller writes after the first refusal take what a whole block no longer fits in. Only a
    // full disk ends the filling: any other refusal would leave room behind.
    for (std::size_t size = block.size(); size > 0;) {
        const ssize_t written = ::write(file, block.data(), size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != ENOSPC) {
            const int error = errno;
            ::close(file);
            throw std::runtime_error("cannot fill the small disk: " + std::string(std::strerror(error)));
        }
        if (written <= 0) {
            size /= 2;
        }
    }
    ::close(file);
}

void SmallDisk::free() {
    std::filesystem::remove(fillerPath(path()));
}

} // namespace corvane::testing
