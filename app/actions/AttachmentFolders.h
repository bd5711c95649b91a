#pragma once

#include <QCoroTask>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace corvane {

class AppDatabase;
class WorkerPool;

// Which conversation folders under "attachments" a Smart Folder's manifest names, remembered
// per Smart Folder until the caller's description of its state (`Manifest`) changes. GUI thread.
class AttachmentFolders {
public:
    struct Manifest {
        std::string mappingId;
        bool savesAttachments = false;
        // The caller's summary of the Smart Folder's state; another value means read again.
        std::string version;

        bool operator==(const Manifest&) const = default;
    };

    explicit AttachmentFolders(WorkerPool& workers) : workers_(workers) {}

    // The cached names; empty when nothing is cached. Never reads storage.
    std::set<std::string> folders(const std::string& mappingId) const;
    // The names for the manifest, read off the GUI thread when it changed. Never fails: a
    // failed read gives (and caches) no names.
    QCoro::Task<std::set<std::string>> refresh(Manifest manifest, std::shared_ptr<AppDatabase> database);

    // The second piece of every "attachments/<folder>/<file>" path.
    template <class Paths> static std::set<std::string> foldersIn(const Paths& relativePaths);

private:
    struct Entry {
        Manifest manifest;
        std::set<std::string> folders;
    };

    WorkerPool& workers_;
    std::map<std::string, Entry> read_;
};

} // namespace corvane

#include <string_view>
#include <vector>

namespace corvane {

template <class Paths> std::set<std::string> AttachmentFolders::foldersIn(const Paths& relativePaths) {
    std::set<std::string> names;
    for (const std::string& path : relativePaths) {
        if (!path.starts_with("attachments/")) {
            continue;
        }
        std::vector<std::string> pieces;
        std::size_t start = 0;
        while (start <= path.size() && pieces.size() < 3) {
            const std::size_t slash = pieces.size() == 2 ? std::string::npos : path.find('/', start);
            const std::size_t end = slash == std::string::npos ? path.size() : slash;
            if (end > start) {
                pieces.push_back(path.substr(start, end - start));
            }
            if (slash == std::string::npos) {
                break;
            }
            start = slash + 1;
        }
        if (pieces.size() == 3) {
            names.insert(pieces[1]);
        }
    }
    return names;
}

} // namespace corvane
