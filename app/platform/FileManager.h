#pragma once

#include <filesystem>

namespace corvane {

// Stands in for the desktop's file manager: shows a file or folder selected in its folder.
class FileManager {
public:
    virtual ~FileManager() = default;
    virtual void reveal(const std::filesystem::path& item) = 0;
};

} // namespace corvane
