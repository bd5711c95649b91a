#include "core/platform/VolumeCaseSensitivity.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cstdint>

namespace corvane {

namespace {

// File systems that fold letter case in names. Anything else is taken to keep case, which is
// what Linux file systems do unless a folder asks for case folding.
constexpr std::array<std::int64_t, 9> caseFoldingFileSystems{
    0x4d44,     // vfat, msdos
    0x2011BAB0, // exfat
    0x5346544e, // ntfs (ntfs-3g reports fuseblk; see below)
    0x7366746e, // ntfs3
    0x517B,     // smbfs
    0xFF534D42, // cifs
    0xFE534D42, // smb2
    0x4244,     // hfs
    0x482b,     // hfs+
};

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

bool hasCasefoldFlag(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    const bool folded = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    ::close(fd);
    return folded;
}

} // namespace

std::optional<bool> volumeSupportsCaseSensitiveNames(const std::filesystem::path& folder) {
    struct statfs info{};
    if (::statfs(folder.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const auto type = static_cast<std::int64_t>(static_cast<std::uint32_t>(info.f_type));
    for (const auto folding : caseFoldingFileSystems) {
        if (type == folding) {
            return false;
        }
    }
    return !hasCasefoldFlag(folder);
}

} // namespace corvane
