#include "app/ui/conversation/page/MessageFilePaths.h"

namespace corvane {
namespace {

// "a/b/" and "a/b" name the same folder; a trailing empty component must not count.
std::filesystem::path withoutTrailingSeparator(std::filesystem::path path) {
    path = path.lexically_normal();
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
        path = path.parent_path();
    }
    return path;
}

} // namespace

bool isLexicallyInside(const std::filesystem::path& candidate, const std::filesystem::path& root) {
    const std::filesystem::path normalCandidate = withoutTrailingSeparator(candidate);
    const std::filesystem::path normalRoot = withoutTrailingSeparator(root);
    auto rootPart = normalRoot.begin();
    auto candidatePart = normalCandidate.begin();
    for (; rootPart != normalRoot.end(); ++rootPart, ++candidatePart) {
        if (candidatePart == normalCandidate.end() || *candidatePart != *rootPart) {
            return false;
        }
    }
    return candidatePart != normalCandidate.end() && !candidatePart->empty() && *candidatePart != "..";
}

std::optional<std::filesystem::path> messageFileURL(std::string_view relativePath,
                                                    const std::filesystem::path& folder) {
    const std::filesystem::path relative(relativePath);
    if (relativePath.empty() || relative.is_absolute() || relative.has_root_name()) {
        return std::nullopt;
    }
    std::filesystem::path candidate = (folder / relative).lexically_normal();
    if (!isLexicallyInside(candidate, folder)) {
        return std::nullopt;
    }
    return candidate;
}

} // namespace corvane
