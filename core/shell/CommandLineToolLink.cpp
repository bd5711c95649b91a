#include "core/shell/CommandLineToolLink.h"

#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Removes "." and ".." without resolving the symbolic links inside the path.
fs::path standardised(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (normal.has_filename() || normal == normal.root_path()) {
        return normal;
    }
    return normal.parent_path();
}

} // namespace

std::optional<fs::path> CommandLineToolLink::resolvedTarget() const {
    std::error_code error;
    const fs::path target = fs::read_symlink(linkURL(), error);
    if (error) {
        return std::nullopt;
    }
    return standardised(target.is_absolute() ? target : binDirectory / target);
}

CommandLineToolLink::State CommandLineToolLink::state() const {
    if (!toolURL) {
        return State::unavailable;
    }
    if (const auto target = resolvedTarget()) {
        return target->string() == standardised(*toolURL).string() ? State::installed : State::notInstalled;
    }
    std::error_code error;
    return fs::exists(fs::symlink_status(linkURL(), error)) ? State::occupied : State::notInstalled;
}

void CommandLineToolLink::install() const {
    if (!toolURL || state() != State::notInstalled) {
        return;
    }
    fs::create_directories(binDirectory);
    // A link there leads elsewhere (or nowhere): replace it.
    std::error_code notALink;
    if (!fs::read_symlink(linkURL(), notALink).empty() && !notALink) {
        fs::remove(linkURL());
    }
    fs::create_symlink(*toolURL, linkURL());
}

bool CommandLineToolLink::relinkIfInside(const fs::path& folder) const {
    if (state() != State::notInstalled) {
        return false;
    }
    const auto target = resolvedTarget();
    if (!target) {
        return false;
    }
    const std::string prefix = standardised(folder).string() + "/";
    if (!target->string().starts_with(prefix)) {
        return false;
    }
    install();
    return true;
}

void CommandLineToolLink::uninstall() const {
    if (state() != State::installed) {
        return;
    }
    fs::remove(linkURL());
}

} // namespace corvane
