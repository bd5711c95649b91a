#pragma once

#include "app/platform/FileManagerReveal.h"

#include <vector>

namespace corvane {

// A file manager for tests: remembers what it was asked to show.
class FakeFileManagerReveal final : public FileManagerReveal {
public:
    void reveal(const std::filesystem::path& folder) override { revealed.push_back(folder); }

    std::vector<std::filesystem::path> revealed;
};

} // namespace corvane
