#pragma once

#include "app/platform/FileManager.h"
#include "app/platform/FileManagerReveal.h"

namespace corvane {

// The mail column's file manager over the desktop's reveal port: both show an item selected in
// its folder, so one back end serves the folder commands and the message files.
class RevealingFileManager final : public FileManager {
public:
    explicit RevealingFileManager(FileManagerReveal& reveal) : reveal_(reveal) {}

    void reveal(const std::filesystem::path& item) override { reveal_.reveal(item); }

private:
    FileManagerReveal& reveal_;
};

} // namespace corvane
