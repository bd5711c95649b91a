/*
 * Condenses what decides a mapping's attachment folders into a manifest, asks the source for the
 * folder names and passes on a set that differs from the current one. Construction, a new mapping
 * and two state signals all lead to read(), which compares manifests to skip repeated requests and
 * numbers its requests to recognise late answers.
 */
#include "app/ui/mail/AttachmentFoldersReader.h"

#include "app/state/LaunchStatus.h"

#include <QPointer>

namespace corvane {

AttachmentFoldersManifest attachmentFoldersManifest(const MappingRecord& mapping, const LaunchStatus& state) {
    const auto& counts = state.mailLists().messageCountsByMapping();
    const auto count = counts.find(mapping.id);
    // Twelve messages, no sync yet, format "f" and no files being written give "12|0|f|". A change
    // in any part makes a different manifest and so a new read.
    std::string version = std::to_string(count == counts.end() ? 0 : count->second);
    version += "|" + std::to_string(mapping.lastSyncAt.value_or(0));
    version += "|" + mapping.messageFormat;
    version += state.syncStatus().writingFilesMappingIds().contains(mapping.id) ? "|writing" : "|";
    return {mapping.id, mapping.attachmentsMode == "extracted", std::move(version)};
}

AttachmentFoldersReader::AttachmentFoldersReader(MappingRecord mapping, LaunchStatus& state,
                                                 AttachmentFolderSource& source, Folders folders, Write write,
                                                 QObject* parent)
    : QObject(parent), mapping_(std::move(mapping)), state_(state), source_(source),
      folders_(std::move(folders)), write_(std::move(write)) {
    connect(&state_.mailLists(), &MailLists::messageCountsByMappingChanged, this,
            &AttachmentFoldersReader::read);
    connect(&state_.syncStatus(), &SyncStatus::writingFilesMappingIdsChanged, this,
            &AttachmentFoldersReader::read);
    read();
}

void AttachmentFoldersReader::setMapping(MappingRecord mapping) {
    mapping_ = std::move(mapping);
    read();
}

void AttachmentFoldersReader::read() {
    auto manifest = attachmentFoldersManifest(mapping_, state_);
    if (manifest == reading_) {
        return;
    }
    // Recorded before the request goes out, so a signal that arrives meanwhile with an equal
    // manifest starts no second read.
    reading_ = manifest;
    const std::uint64_t generation = ++generation_;
    QPointer<AttachmentFoldersReader> self(this);
    source_.refresh(manifest, [self, generation](std::set<std::string> answer) {
        // The callback may outlive the reader, and a newer request raises generation_, so an
        // answer numbered 3 is dropped once request 4 has started.
        if (!self || generation != self->generation_) {
            return;
        }
        if (answer != self->folders_()) {
            self->write_(std::move(answer));
        }
    });
}

} // namespace corvane
