#include "tests/support/PrivateMounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

namespace corvane::testing {

namespace {

bool enterOwnMountNamespace() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace

bool bindReadOnly(const std::filesystem::path& folder) {
    return enterOwnMountNamespace() &&
           ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

bool mountDeadFuse(const std::filesystem::path& at) {
    if (!enterOwnMountNamespace()) {
        return false;
    }
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        return false;
    }
    const std::string options = "fd=" + std::to_string(device) +
                                ",rootmode=40000,user_id=" + std::to_string(::getuid()) +
                                ",group_id=" + std::to_string(::getgid());
    const bool mounted =
        ::mount("corvane-test", at.c_str(), "fuse.corvane-test", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    // Closing the connection's only descriptor is the server going away.
    ::close(device);
    return mounted;
}

} // namespace corvane::testing
