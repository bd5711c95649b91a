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

// The POSIX record locks this process holds on `file`, as the kernel lists them in /proc/locks:
// "READ 128 128" and the like, sorted. SQLite's locks are of this kind, and closing any other
// descriptor of the file drops them all.
inline std::vector<std::string> heldPosixLocks(const std::filesystem::path& file) {
    struct stat info{};
    std::vector<std::string> held;
    if (::stat(file.c_str(), &info) != 0) {
        return held;
    }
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
    return held;
}

} // namespace corvane::testing
