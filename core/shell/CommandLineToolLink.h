#pragma once

#include <filesystem>
#include <optional>

namespace corvane {

// The `corvane` command's link in a bin folder (`~/.local/bin`): reads whether it leads to the
// build's tool, creates it, brings a stale one up to date and removes it. Every question is
// answered from the file system when asked; an item that is not a symbolic link is never touched.
struct CommandLineToolLink {
    enum class State { unavailable, notInstalled, installed, occupied };

    // The tool's executable; none when this build carries no usable tool.
    std::optional<std::filesystem::path> toolURL;
    std::filesystem::path binDirectory;

    std::filesystem::path linkURL() const { return binDirectory / "corvane"; }

    // Never fails: an unreadable link counts as none.
    State state() const;
    // Links the tool when the state is `notInstalled`; throws std::filesystem::filesystem_error.
    void install() const;
    // Re-links a link that no longer leads to the tool but still points inside `folder`.
    bool relinkIfInside(const std::filesystem::path& folder) const;
    // Removes the link when it is `installed`; the tool itself is never touched.
    void uninstall() const;

    bool operator==(const CommandLineToolLink&) const = default;

private:
    // The link's own target, one level, made absolute against the bin folder and standardised.
    std::optional<std::filesystem::path> resolvedTarget() const;
};

} // namespace corvane
