#include "app/actions/AttachmentFolders.h"

#include "app/state/WorkerPool.h"
#include "core/storage/AppDatabase.h"
#include "core/tree/TreeFileRepository.h"

namespace corvane {

std::set<std::string> AttachmentFolders::folders(const std::string& mappingId) const {
    const auto entry = read_.find(mappingId);
    return entry == read_.end() ? std::set<std::string>{} : entry->second.folders;
}

QCoro::Task<std::set<std::string>> AttachmentFolders::refresh(Manifest manifest,
                                                              std::shared_ptr<AppDatabase> database) {
    if (const auto entry = read_.find(manifest.mappingId);
        entry != read_.end() && entry->second.manifest == manifest) {
        // A copy: QCoro moves what `co_return` names, which would empty the cached names.
        co_return std::set<std::string>(entry->second.folders);
    }
    std::set<std::string> names;
    if (manifest.savesAttachments && database) {
        auto reading = workers_.run([pool = database->dbPool(), id = manifest.mappingId] {
            std::vector<std::string> paths;
            try {
                for (const auto& [path, row] : TreeFileRepository(pool).fetchAll(id)) {
                    paths.push_back(path);
                }
            } catch (const std::exception&) {
                // An unreadable manifest counts as holding no attachment folders.
            }
            return foldersIn(paths);
        });
        names = co_await std::move(reading);
    }
    read_[manifest.mappingId] = Entry{manifest, names};
    co_return names;
}

} // namespace corvane
