#include "core/tree/OutputFolderUsability.h"

#include "core/tree/OutputFolderValidator.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 20> virtualTypes = {
    "proc",      "sysfs",    "devtmpfs",    "devpts",    "cgroup",     "cgroup2", "securityfs",
    "debugfs",   "tracefs",  "pstore",      "bpf",       "configfs",   "fusectl", "mqueue",
    "hugetlbfs", "efivarfs", "binfmt_misc", "selinuxfs", "rpc_pipefs", "nsfs",
};

bool isVirtualType(std::string_view type) {
    for (const auto known : virtualTypes) {
        if (type == known) {
            return true;
        }
    }
    return false;
}

// The real path of the longest existing prefix of `folder`, with the error of a look-up that
// failed for another reason than a missing folder (0 when none did): behind a dead network or
// FUSE mount (ENOTCONN), no folder can be found or made, however far up a parent resolves.
struct ExistingPrefix {
    fs::path path;
    int error = 0;
};

ExistingPrefix existingRealPrefix(const fs::path& folder) {
    std::error_code error;
    auto path = fs::absolute(folder, error).lexically_normal();
    while (true) {
        std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
        if (resolved) {
            // realpath never asks a mount point's own file system; stat does.
            struct stat info{};
            return {fs::path(resolved.get()), ::stat(resolved.get(), &info) == 0 ? 0 : errno};
        }
        const int failure = errno;
        if (failure != ENOENT && failure != ENOTDIR) {
            return {path, failure};
        }
        if (!path.has_relative_path()) {
            return {"/"};
        }
        path = path.parent_path();
    }
}

// Mount points escape space, tab, newline and backslash as three octal digits.
std::string unescapedMountPoint(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const auto digits = text.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string_view::npos) {
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool isAtOrBelow(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/") {
        return true;
    }
    return path == mountPoint || (path.starts_with(mountPoint) && path[mountPoint.size()] == '/');
}

// Without a mount table, the magic numbers of the commonest kernel file systems.
std::optional<std::string> virtualTypeFromStatfs(const fs::path& folder) {
    struct statfs info{};
    if (::statfs(folder.c_str(), &info) != 0) {
        return std::nullopt;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x9fa0UL:
        return "proc";
    case 0x62656572UL:
        return "sysfs";
    case 0x1cd1UL:
        return "devpts";
    case 0x27e0ebUL:
        return "cgroup";
    case 0x63677270UL:
        return "cgroup2";
    case 0x73636673UL:
        return "securityfs";
    case 0x64626720UL:
        return "debugfs";
    case 0x74726163UL:
        return "tracefs";
    default:
        return std::nullopt;
    }
}

std::string quoted(const fs::path& folder) {
    return "\u201C" + folder.string() + "\u201D";
}

} // namespace

std::optional<std::string> OutputFolderUsability::virtualFileSystemType(const fs::path& folder,
                                                                        std::string_view mountInfo) {
    const auto path = folder.lexically_normal().string();
    std::optional<std::string> type;
    std::size_t bestLength = 0;
    bool found = false;
    std::istringstream lines{std::string(mountInfo)};
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional fields] - type source options
        std::istringstream fields(line);
        std::vector<std::string> words;
        std::string word;
        while (fields >> word) {
            words.push_back(word);
        }
        if (words.size() < 7) {
            continue;
        }
        std::size_t separator = 6;
        while (separator < words.size() && words[separator] != "-") {
            ++separator;
        }
        if (separator + 1 >= words.size()) {
            continue;
        }
        const auto mountPoint = unescapedMountPoint(words[4]);
        // The last of equally long mount points is the one on top.
        if (isAtOrBelow(path, mountPoint) && (!found || mountPoint.size() >= bestLength)) {
            found = true;
            bestLength = mountPoint.size();
            const auto& fsType = words[separator + 1];
            type = isVirtualType(fsType) ? std::optional(fsType) : std::nullopt;
        }
    }
    return type;
}

std::optional<std::string> OutputFolderUsability::virtualFileSystemType(const fs::path& folder) {
    const auto real = existingRealPrefix(folder).path;
    std::ifstream in("/proc/self/mountinfo");
    if (!in) {
        return virtualTypeFromStatfs(real);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return virtualFileSystemType(real, text.str());
}

std::optional<OutputFolderUnusableError> OutputFolderUsability::check(const fs::path& candidate,
                                                                      const fs::path& storageRoot) {
    using Reason = OutputFolderUnusableError::Reason;
    const auto relation = OutputFolderValidator::relation(candidate, storageRoot);
    if (relation == OutputFolderRelation::same) {
        return OutputFolderUnusableError(
            Reason::storageRoot,
            "This is the folder where Corvane keeps its own data. Choose a folder outside it.");
    }
    if (relation == OutputFolderRelation::contains) {
        return OutputFolderUnusableError(
            Reason::containsStorageRoot,
            "This folder contains the folder where Corvane keeps its own data (" + storageRoot.string() +
                "). Choose a folder outside it.");
    }
    if (const auto type = virtualFileSystemType(candidate)) {
        return OutputFolderUnusableError(Reason::virtualFileSystem,
                                         quoted(candidate) + " is a system folder (" + *type +
                                             "), not a place for files. Choose a folder on a disk.");
    }
    // A folder still to be made is written through its nearest existing parent. A file standing
    // where the folder should be is not judged here: the tree sync reports it as a missing folder.
    const auto existing = existingRealPrefix(candidate);
    const auto notWritable = [&] {
        return OutputFolderUnusableError(
            Reason::notWritable, "Corvane can\u2019t write to " + quoted(candidate) +
                                     ": check the folder\u2019s permissions, or choose another folder.");
    };
    if (existing.error == EACCES || existing.error == EPERM) {
        return notWritable();
    }
    if (existing.error != 0) {
        return OutputFolderUnusableError(Reason::unreachable,
                                         "Corvane can\u2019t reach " + quoted(candidate) + ": " +
                                             std::strerror(existing.error) +
                                             ". If it is on a network or FUSE drive, mount it again; "
                                             "otherwise choose another folder.");
    }
    std::error_code error;
    if (std::filesystem::is_directory(existing.path, error) &&
        ::access(existing.path.c_str(), R_OK | W_OK | X_OK) != 0) {
        return notWritable();
    }
    return std::nullopt;
}

void OutputFolderUsability::require(const fs::path& candidate, const fs::path& storageRoot) {
    if (auto error = check(candidate, storageRoot)) {
        throw std::move(*error);
    }
}

} // namespace corvane
