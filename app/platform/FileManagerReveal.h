#pragma once

#include <filesystem>

namespace corvane {

// Stands in for the file viewer that shows a folder selected ("Show in Files").
class FileManagerReveal {
public:
    virtual ~FileManagerReveal() = default;

    // Shows the folder selected in the file manager; never fails to the caller.
    virtual void reveal(const std::filesystem::path& folder) = 0;
};

} // namespace corvane
