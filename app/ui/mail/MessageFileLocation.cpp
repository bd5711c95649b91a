#include "app/ui/mail/MessageFileLocation.h"

namespace corvane {

std::optional<std::filesystem::path> messageFileInFolder(const std::string& relativePath,
                                                         const std::filesystem::path& folder) {
    const std::filesystem::path relative(relativePath);
    if (relativePath.empty() || relative.is_absolute()) {
        return std::nullopt;
    }
    const std::filesystem::path base = folder.lexically_normal();
    const std::filesystem::path file = (base / relative).lexically_normal();
    const std::string prefix = (base / "").string();
    if (file.string().rfind(prefix, 0) != 0 || file.string().size() <= prefix.size()) {
        return std::nullopt;
    }
    return file;
}

} // namespace corvane
