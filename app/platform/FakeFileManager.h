#pragma once

#include "app/platform/FileManager.h"

#include <vector>

namespace corvane {

// Records what it was asked to show.
class FakeFileManager final : public FileManager {
public:
    void reveal(const std::filesystem::path& item) override { revealed.push_back(item); }

    std::vector<std::filesystem::path> revealed;
};

} // namespace corvane
