#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace corvane {

// What a main window's sidebar has selected: a Smart Folder, a container of the Smart Folder
// tree, an account, or the Smart Folder being created in that window. Held as an optional
// wherever it is kept: no selection is a value of its own.
struct SidebarSelection {
    enum class Kind { smartFolder, container, account, newSmartFolder };

    Kind kind = Kind::smartFolder;
    // The mapping id, tree path or account id; empty for `newSmartFolder`.
    std::string value;

    static SidebarSelection smartFolder(std::string id) { return {Kind::smartFolder, std::move(id)}; }
    static SidebarSelection container(std::string path) { return {Kind::container, std::move(path)}; }
    static SidebarSelection account(std::string id) { return {Kind::account, std::move(id)}; }
    static SidebarSelection newSmartFolder() { return {Kind::newSmartFolder, {}}; }

    bool is(Kind wanted) const { return kind == wanted; }
    bool operator==(const SidebarSelection&) const = default;
};

} // namespace corvane

template <> struct std::hash<corvane::SidebarSelection> {
    std::size_t operator()(const corvane::SidebarSelection& selection) const noexcept {
        return std::hash<std::string>{}(selection.value) * 31 + static_cast<std::size_t>(selection.kind);
    }
};
