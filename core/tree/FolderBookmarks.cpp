#include "core/tree/FolderBookmarks.h"

namespace corvane {

namespace {

class PlainPathBookmarks final : public FolderBookmarks {
public:
    std::optional<Resolution> resolve(const Bytes& bookmark) const override {
        // A bookmark names its folder and nothing else; an empty one resolves to nothing.
        std::string path(reinterpret_cast<const char*>(bookmark.data()), bookmark.size());
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        return Resolution{std::filesystem::path(std::move(path)), false};
    }
    bool startAccessing(const std::filesystem::path&) const override { return false; }
    void stopAccessing(const std::filesystem::path&) const override {}
    std::optional<Bytes> create(const std::filesystem::path& url) const override {
        if (!url.is_absolute()) {
            return std::nullopt;
        }
        const auto path = url.lexically_normal().string();
        const auto* begin = reinterpret_cast<const std::byte*>(path.data());
        return Bytes(begin, begin + path.size());
    }
    bool isSandboxed() const override { return false; }
};

} // namespace

const FolderBookmarks& FolderBookmarks::live() {
    static const PlainPathBookmarks bookmarks;
    return bookmarks;
}

} // namespace corvane
