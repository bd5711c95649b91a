/*
 * Judges a file on disk against its manifest row, trying the cheapest evidence first. A check
 * takes the stat facts, then the dataless flag, and reads and hashes the content only when neither
 * settles the answer. Both file-system calls go through replaceable function members, which live()
 * fills with plain POSIX calls.
 */
#include "core/tree/TreeFileAccess.h"

#include "core/platform/Sha256Hex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace corvane {

namespace {

std::optional<TreeFileStat> liveStat(const std::string& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    // Wrapping arithmetic, as the stored column expects.
    const auto seconds = static_cast<std::uint64_t>(info.st_mtim.tv_sec);
    // Seconds 5 and nanoseconds 7 give 5,000,000,007, one number to compare with the row's.
    const auto nanoseconds = seconds * 1'000'000'000ULL + static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
    return TreeFileStat{static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(nanoseconds),
                        static_cast<std::uint64_t>(info.st_ino), false};
}

std::optional<std::string> liveRead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    struct stat info{};
    // The size only reserves space: the loop below reads to the end of the file, so one that grew
    // meanwhile is not cut short.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    char buffer[64 * 1024];
    while (true) {
        const auto count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return bytes;
}

} // namespace

TreeFileAccess TreeFileAccess::live() {
    return TreeFileAccess{liveStat, liveRead};
}

bool statMatches(const TreeFileRecord& row, const TreeFileStat& stat) {
    return row.fileSize && row.fileModifiedNs && row.fileInode && *row.fileSize == stat.size &&
           *row.fileModifiedNs == stat.modificationTimeNanoseconds &&
           static_cast<std::uint64_t>(*row.fileInode) == stat.inode;
}

TreeFileCheck TreeFileAccess::check(const std::string& location, const TreeFileRecord* row) const {
    const auto facts = stat(location);
    if (!facts) {
        return TreeFileCheck::of(TreeFileCheck::Kind::missing);
    }
    if (row && statMatches(*row, *facts)) {
        return TreeFileCheck::of(TreeFileCheck::Kind::unchanged);
    }
    // Comes before the read, which needs content that a placeholder lacks.
    if (facts->isDataless) {
        return TreeFileCheck::of(TreeFileCheck::Kind::cloudOnly);
    }
    const auto bytes = read(location);
    if (!bytes) {
        return TreeFileCheck::of(TreeFileCheck::Kind::missing);
    }
    // A copied file has a new inode but the same hash. The caller gets the fresh facts, and once
    // they are stored the next check can stop at the stat comparison. Without a row, a readable
    // file counts as modified.
    if (row && sha256Hex(*bytes) == row->contentHash) {
        auto fresh = *facts;
        fresh.isDataless = false;
        return TreeFileCheck::restatWith(fresh);
    }
    return TreeFileCheck::of(TreeFileCheck::Kind::modified);
}

} // namespace corvane
