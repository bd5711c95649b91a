#pragma once

#include "app/ui/mail/AttachmentFoldersReader.h"

namespace corvane {

// The application's attachment folder cache, read off the GUI thread from the storage root's
// database; answers on the GUI thread.
class StateAttachmentFolderSource final : public AttachmentFolderSource {
public:
    explicit StateAttachmentFolderSource(LaunchStatus& state) : state_(state) {}

    void refresh(const AttachmentFoldersManifest& manifest,
                 std::function<void(std::set<std::string>)> done) override;

private:
    LaunchStatus& state_;
};

} // namespace corvane
