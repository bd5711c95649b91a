#pragma once

#include "core/model/Records.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace corvane {

class LaunchStatus;

// The key of one read of a Smart Folder's attachment folders: equal manifests, same answer.
struct AttachmentFoldersManifest {
    std::string mappingId;
    bool savesAttachments = false;
    // Message count, last sync, format and "writing" while its files are written, joined by "|".
    std::string version;

    bool operator==(const AttachmentFoldersManifest&) const = default;
};

AttachmentFoldersManifest attachmentFoldersManifest(const MappingRecord& mapping, const LaunchStatus& state);

// The application's cache of attachment folder names; `done` runs on the GUI thread.
class AttachmentFolderSource {
public:
    virtual ~AttachmentFolderSource() = default;
    virtual void refresh(const AttachmentFoldersManifest& manifest,
                         std::function<void(std::set<std::string>)> done) = 0;
};

// Keeps the mail column's set of existing thread folders current: reads again whenever the
// manifest changes, drops answers for an older manifest and writes only a different set.
class AttachmentFoldersReader final : public QObject {
public:
    using Folders = std::function<const std::set<std::string>&()>;
    using Write = std::function<void(std::set<std::string>)>;

    AttachmentFoldersReader(MappingRecord mapping, LaunchStatus& state, AttachmentFolderSource& source,
                            Folders folders, Write write, QObject* parent = nullptr);

    void setMapping(MappingRecord mapping);

private:
    void read();

    MappingRecord mapping_;
    LaunchStatus& state_;
    AttachmentFolderSource& source_;
    Folders folders_;
    Write write_;
    std::optional<AttachmentFoldersManifest> reading_;
    std::uint64_t generation_ = 0;
};

} // namespace corvane
