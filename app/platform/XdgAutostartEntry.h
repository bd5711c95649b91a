#pragma once

#include "app/platform/AutostartEntry.h"

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// The login item as an XDG autostart entry, `<config home>/autostart/<application id>.desktop`,
// that runs this executable with --autostart. The entry is enabled while it is there and not
// Hidden=true; a file under that name that is no desktop entry is the user's and left alone.
class XdgAutostartEntry final : public AutostartEntry {
public:
    // `executable` is none when the running program's path is unknown ("not found").
    XdgAutostartEntry(std::filesystem::path configHome, std::optional<std::filesystem::path> executable,
                      std::string applicationId);

    // `$XDG_CONFIG_HOME` when absolute, else `~/.config`; the running executable's path.
    static XdgAutostartEntry forThisProcess(const std::string& applicationId);

    Status status() const override;
    void registerEntry() override;
    void unregisterEntry() override;

    std::filesystem::path entryPath() const;
    // The entry's text: Exec is the quoted executable and --autostart.
    std::string entryText() const;
    // The desktop-entry form of one Exec argument: quoted, with its reserved characters escaped.
    static std::string quotedExecArgument(const std::string& argument);

private:
    enum class Contents { none, notDesktopEntry, hidden, shown };
    Contents read() const;

    std::filesystem::path configHome_;
    std::optional<std::filesystem::path> executable_;
    std::string applicationId_;
};

} // namespace corvane
