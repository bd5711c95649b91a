#pragma once

#include "core/tree/FolderBookmarks.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// An opened output folder: where its bookmark led (or its plain path) and whether a scope was
// started on it. Copies share the one scope; whoever received it from `open` stops it.
class OutputFolderAccess {
public:
    enum class Probe { directory, absent, denied };

    static OutputFolderAccess open(const std::string& path, const std::optional<Bytes>& bookmark,
                                   const FolderBookmarks& bookmarks = FolderBookmarks::live());

    // The folder's state on disk; a regular file where the folder should be counts as absent.
    static Probe probe(const std::string& path);

    static bool isSandboxed();

    std::optional<Bytes> freshBookmark() const;
    void stopAccessing() const;

    const std::filesystem::path& url() const { return url_; }
    bool bookmarkIsStale() const { return bookmarkIsStale_; }
    bool hasSecurityScope() const { return isAccessingScope_; }

    bool operator==(const OutputFolderAccess& other) const {
        return url_ == other.url_ && bookmarkIsStale_ == other.bookmarkIsStale_ &&
               isAccessingScope_ == other.isAccessingScope_;
    }

private:
    OutputFolderAccess(std::filesystem::path url, bool stale, bool scope, const FolderBookmarks& bookmarks)
        : url_(std::move(url)), bookmarkIsStale_(stale), isAccessingScope_(scope), bookmarks_(&bookmarks) {}

    std::filesystem::path url_;
    bool bookmarkIsStale_ = false;
    bool isAccessingScope_ = false;
    const FolderBookmarks* bookmarks_;
};

std::string_view toString(OutputFolderAccess::Probe probe);

} // namespace corvane
