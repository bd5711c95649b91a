#pragma once

#include "tests/support/TemporaryDirectory.h"

#include <cstddef>
#include <filesystem>

namespace corvane::testing {

// A tmpfs of a few megabytes mounted on a temporary folder: a real disk that a test fills up and
// frees again. Mounting needs the right to (root, as the tests run in CI); without it `mounted()`
// is false and the test skips.
class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return folder_.path(); }

    // A filler file takes every free byte: from now on every write that needs room fails with
    // ENOSPC. `free()` deletes it again.
    void fill();
    void free();

private:
    TemporaryDirectory folder_;
    bool mounted_ = false;
};

} // namespace corvane::testing
