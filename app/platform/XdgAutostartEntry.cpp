#include "app/platform/XdgAutostartEntry.h"

#include "core/platform/AtomicFile.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// A string value of a desktop entry: backslashes and line breaks escaped.
std::string escapedValue(const std::string& value) {
    std::string escaped;
    for (const char character : value) {
        switch (character) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

std::string temporaryName(const fs::path& target) {
    return target.string() + ".tmp-" + std::to_string(::getpid());
}

} // namespace

XdgAutostartEntry::XdgAutostartEntry(fs::path configHome, std::optional<fs::path> executable,
                                     std::string applicationId)
    : configHome_(std::move(configHome)), executable_(std::move(executable)),
      applicationId_(std::move(applicationId)) {}

XdgAutostartEntry XdgAutostartEntry::forThisProcess(const std::string& applicationId) {
    fs::path configHome;
    if (const char* set = std::getenv("XDG_CONFIG_HOME"); set && *set == '/') {
        configHome = set;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        configHome = fs::path(home) / ".config";
    }
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    std::optional<fs::path> known;
    if (!error && executable.is_absolute()) {
        known = std::move(executable);
    }
    return XdgAutostartEntry(std::move(configHome), std::move(known), applicationId);
}

fs::path XdgAutostartEntry::entryPath() const {
    return configHome_ / "autostart" / (applicationId_ + ".desktop");
}

std::string XdgAutostartEntry::quotedExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char character : argument) {
        if (character == '"' || character == '`' || character == '$' || character == '\\') {
            quoted += '\\';
        }
        // A lone % would start a field code.
        if (character == '%') {
            quoted += '%';
        }
        quoted += character;
    }
    return quoted + "\"";
}

std::string XdgAutostartEntry::entryText() const {
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=Corvane\n"
         << "Comment=Keeps your Smart Folders in sync\n"
         << "Exec="
         << escapedValue(quotedExecArgument(executable_.value_or(fs::path()).string()) + " --autostart")
         << "\n"
         << "Icon=" << applicationId_ << "\n"
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    return text.str();
}

XdgAutostartEntry::Contents XdgAutostartEntry::read() const {
    std::ifstream file(entryPath());
    if (!file) {
        return Contents::none;
    }
    std::string line;
    bool inMainGroup = false;
    bool sawGroup = false;
    bool hidden = false;
    while (std::getline(file, line)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            if (!sawGroup && line != "[Desktop Entry]") {
                return Contents::notDesktopEntry;
            }
            sawGroup = true;
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!sawGroup) {
            return Contents::notDesktopEntry;
        }
        const auto equals = line.find('=');
        if (inMainGroup && equals != std::string::npos && trimmed(line.substr(0, equals)) == "Hidden") {
            hidden = trimmed(line.substr(equals + 1)) == "true";
        }
    }
    if (!sawGroup) {
        return Contents::notDesktopEntry;
    }
    return hidden ? Contents::hidden : Contents::shown;
}

AutostartEntry::Status XdgAutostartEntry::status() const {
    if (!executable_) {
        return Status::notFound;
    }
    return read() == Contents::shown ? Status::enabled : Status::notRegistered;
}

void XdgAutostartEntry::registerEntry() {
    if (!executable_) {
        throw Error("Corvane can’t tell where its program is, so it can’t start at login.");
    }
    if (configHome_.empty()) {
        throw Error("Corvane can’t find your configuration folder: set HOME or XDG_CONFIG_HOME.");
    }
    if (read() == Contents::notDesktopEntry) {
        throw Error(entryPath().string() +
                    " is not an autostart entry. Move it away to let Corvane start at login.");
    }
    const fs::path folder = entryPath().parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw Error("Couldn’t create " + folder.string() + ": " + error.message() + ".");
    }
    try {
        atomicFile::replace(entryText(), entryPath(), temporaryName(entryPath()), 0644);
    } catch (const AtomicFileError& failure) {
        throw Error("Couldn’t write " + entryPath().string() + ": " + failure.code().message() +
                    ". Check that the folder can be written.");
    }
}

void XdgAutostartEntry::unregisterEntry() {
    // Only our own entry goes; anything else under the name is left where it is.
    if (read() == Contents::notDesktopEntry) {
        return;
    }
    std::error_code error;
    fs::remove(entryPath(), error);
    if (error) {
        throw Error("Couldn’t remove " + entryPath().string() + ": " + error.message() + ".");
    }
}

} // namespace corvane
