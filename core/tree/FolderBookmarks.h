#pragma once

#include "core/model/DatabaseValue.h"

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// Stands in for security-scoped bookmarks and the sandbox: what output folder access needs of
// them. Bookmark bytes are opaque to callers.
class FolderBookmarks {
public:
    struct Resolution {
        std::filesystem::path url;
        bool isStale = false;
    };

    virtual ~FolderBookmarks() = default;

    virtual std::optional<Resolution> resolve(const Bytes& bookmark) const = 0;
    // Whether a scope was started; each started scope is stopped once.
    virtual bool startAccessing(const std::filesystem::path& url) const = 0;
    virtual void stopAccessing(const std::filesystem::path& url) const = 0;
    virtual std::optional<Bytes> create(const std::filesystem::path& url) const = 0;
    virtual bool isSandboxed() const = 0;

    // Linux has no sandbox: a bookmark is the folder's plain path, never stale, and no scope
    // is ever started.
    static const FolderBookmarks& live();
};

} // namespace corvane
