#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing {

namespace detail {

inline std::vector<std::string> readHeldPosixLocks(const struct stat& info) {
    std::vector<std::string> held;
    std::ifstream in("/proc/locks");
    std::string line;
    while (std::getline(in, line)) {
        // 1: POSIX  ADVISORY  READ 4242 08:01:1234 128 128
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, device, start, end;
        if (!(fields >> number >> kind)) {
            continue;
        }
        if (kind == "->") {
            continue; // a waiter, not a holder
        }
        fields >> mode >> access >> pid >> device >> start >> end;
        if (kind != "POSIX" && kind != "OFDLCK") {
            continue;
        }
        const auto inode = device.substr(device.rfind(':') + 1);
        if (pid == std::to_string(::getpid()) && inode == std::to_string(info.st_ino)) {
            held.push_back(access + " " + start + " " + end);
        }
    }
    std::sort(held.begin(), held.end());
    // The kernel merges one process's equal locks, so a repeat is the listing shifting under us.
    held.erase(std::unique(held.begin(), held.end()), held.end());
    return held;
}

} // namespace detail

// The POSIX record locks this process holds on `file`, as the kernel lists them in /proc/locks:
// "READ 128 128" and the like, sorted. SQLite's locks are of this kind, and closing any other
// descriptor of the file drops them all. /proc/locks is read a page at a time while other
// processes lock and unlock, so a line can be seen twice or skipped: read until two readings agree.
inline std::vector<std::string> heldPosixLocks(const std::filesystem::path& file) {
    struct stat info{};
    if (::stat(file.c_str(), &info) != 0) {
        return {};
    }
    auto held = detail::readHeldPosixLocks(info);
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto again = detail::readHeldPosixLocks(info);
        if (again == held) {
            break;
        }
        held = std::move(again);
    }
    return held;
}

} // namespace corvane::testing
