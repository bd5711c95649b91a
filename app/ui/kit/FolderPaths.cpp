#include "app/ui/kit/FolderPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <string_view>
#include <vector>

namespace corvane {

namespace {

std::vector<std::string> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            pieces.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// The display name of an app's cloud container such as "iCloud~com~example~notes": "Notes".
std::string containerDisplayName(const std::string& component) {
    const std::vector<std::string> pieces = splitDroppingEmpty(component, '~');
    if (pieces.empty()) {
        return component;
    }
    std::string name = pieces.back();
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

} // namespace

std::optional<std::string> userHomeFolder() {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0') {
        return std::nullopt;
    }
    return std::string(entry->pw_dir);
}

std::string abbreviatingHomeDirectory(const std::string& path, const std::optional<std::string>& home) {
    if (!home) {
        return path;
    }
    if (path == *home) {
        return "~";
    }
    if (path.size() > home->size() && path.starts_with(*home) && path[home->size()] == '/') {
        return "~" + path.substr(home->size());
    }
    return path;
}

std::string abbreviatingHomeDirectory(const std::string& path) {
    return abbreviatingHomeDirectory(path, userHomeFolder());
}

std::vector<std::string> friendlyFolderComponents(const std::string& path,
                                                  const std::optional<std::string>& home) {
    std::vector<std::string> components = splitDroppingEmpty(abbreviatingHomeDirectory(path, home), '/');
    if (components.size() > 2 && components[0] == "~" && components[1] == "Library" &&
        components[2] == "Mobile Documents") {
        components.erase(components.begin(), components.begin() + 3);
        if (!components.empty()) {
            if (components.front() == "com~apple~CloudDocs") {
                components.front() = "iCloud Drive";
            } else {
                const std::string name = containerDisplayName(components.front());
                components.erase(components.begin());
                if (!components.empty() && components.front() == "Documents") {
                    components.erase(components.begin());
                }
                components.insert(components.begin(), name + " (iCloud)");
            }
        }
    } else if (!components.empty() && components.front() == "~") {
        components.front() = "Home";
    }
    return components;
}

std::string friendlyFolderPath(const std::string& path, const std::optional<std::string>& home) {
    std::string joined;
    for (const std::string& component : friendlyFolderComponents(path, home)) {
        if (!joined.empty()) {
            joined += " \u203A ";
        }
        joined += component;
    }
    return joined;
}

std::string friendlyFolderPath(const std::string& path) {
    return friendlyFolderPath(path, userHomeFolder());
}

} // namespace corvane
