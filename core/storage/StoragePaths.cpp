#include "core/storage/StoragePaths.h"

#include "core/text/FilenameSanitizer.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

extern char** environ;

namespace corvane {

namespace fs = std::filesystem;

Environment processEnvironment() {
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
        }
    }
    return environment;
}

// MARK: CorvaneConstants

namespace CorvaneConstants {

std::string bundleIdentifier(const std::optional<std::string>& candidate) {
    const std::string fallback(defaultBundleIdentifier);
    if (!candidate || !candidate->starts_with(defaultBundleIdentifier)) {
        return fallback;
    }
    constexpr std::string_view toolSuffix = ".cli";
    if (candidate->ends_with(toolSuffix)) {
        return candidate->substr(0, candidate->size() - toolSuffix.size());
    }
    return *candidate;
}

const std::string& bundleIdentifier() {
#ifdef CORVANE_BUNDLE_IDENTIFIER
    static const std::string identifier =
        bundleIdentifier(std::optional<std::string>(CORVANE_BUNDLE_IDENTIFIER));
#else
    static const std::string identifier = bundleIdentifier(std::nullopt);
#endif
    return identifier;
}

} // namespace CorvaneConstants

StorageError::StorageError(const fs::path& path, const std::string& description)
    : CorvaneError(description), path_(path) {}

// MARK: StorageLocation

namespace {

std::optional<std::string> nonEmpty(const Environment& environment, std::string_view name) {
    const auto found = environment.find(std::string(name));
    if (found == environment.end() || found->second.empty()) {
        return std::nullopt;
    }
    return found->second;
}

fs::path expandTilde(const std::string& path, const fs::path& homeDirectory) {
    if (!path.starts_with('~')) {
        return path;
    }
    const auto slash = path.find('/');
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    fs::path home = homeDirectory;
    if (!user.empty()) {
        const passwd* entry = getpwnam(user.c_str());
        if (!entry || !entry->pw_dir) {
            return path; // an unknown user is left as written, like the shell does
        }
        home = entry->pw_dir;
    }
    return rest.empty() ? home : home / rest;
}

// Absolute, with "." and ".." resolved and no trailing separator.
fs::path standardized(const fs::path& path) {
    std::error_code ignored;
    fs::path normal = (path.is_absolute() ? path : fs::current_path(ignored) / path).lexically_normal();
    if (normal.has_relative_path() && !normal.has_filename()) {
        normal = normal.parent_path();
    }
    return normal;
}

} // namespace

StorageLocation StorageLocation::resolve(const Environment& environment) {
    // The home the process was given, as the file manager reports it; the account's otherwise.
    const auto home = nonEmpty(environment, "HOME");
    return resolve(environment, home && home->starts_with('/') ? fs::path(*home) : userHomeDirectory(),
                   std::nullopt);
}

StorageLocation StorageLocation::resolve(const Environment& environment, const fs::path& homeDirectory,
                                         const std::optional<fs::path>& applicationSupport) {
    if (const auto home = nonEmpty(environment, homeEnvironmentVariable)) {
        return {standardized(expandTilde(*home, homeDirectory)), Source::environment};
    }
    if (applicationSupport) {
        return {*applicationSupport / std::string(CorvaneConstants::appName), Source::applicationSupport};
    }
    fs::path dataHome = homeDirectory / ".local/share";
    if (const auto xdg = nonEmpty(environment, "XDG_DATA_HOME"); xdg && xdg->starts_with('/')) {
        dataHome = *xdg;
    }
    return {dataHome / "corvane", Source::dataHome};
}

StorageLocation
StorageLocation::resolveHeadless(const Environment& environment, const fs::path& homeDirectory,
                                 const std::function<bool(const fs::path&)>& appStorageExists) {
    StorageLocation location = resolve(environment, homeDirectory, std::nullopt);
    if (location.source == Source::dataHome) {
        const fs::path appRoot = appStorageRoot(homeDirectory, environment);
        if (appStorageExists(appRoot)) {
            return {appRoot, Source::app};
        }
    }
    return location;
}

fs::path StorageLocation::appStorageRoot(const fs::path& homeDirectory, const Environment&) {
    return homeDirectory / "Library/Containers" / CorvaneConstants::bundleIdentifier() /
           "Data/Library/Application Support" / std::string(CorvaneConstants::appName);
}

fs::path StorageLocation::userHomeDirectory() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir) {
        return found->pw_dir;
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    return "/";
}

// MARK: StoragePaths

void createPrivateDirectories(const fs::path& folder) {
    fs::path current;
    for (const auto& component : folder) {
        current /= component;
        if (component.empty() || component == current.root_path()) {
            continue;
        }
        if (::mkdir(current.c_str(), 0700) == 0) {
            continue;
        }
        const int error = errno;
        struct stat info{};
        const bool exists = ::stat(current.c_str(), &info) == 0;
        if (exists && S_ISDIR(info.st_mode)) {
            continue;
        }
        std::string reason =
            exists ? "“" + current.string() + "” is a file, not a folder" : std::strerror(error);
        if (!exists && current != folder) {
            reason += " (at “" + current.string() + "”)";
        }
        throw StorageError(folder, "Couldn’t create the folder “" + folder.string() + "”: " + reason + ".");
    }
}

fs::path StoragePaths::blobDirectory(std::string_view accountId, std::string_view messageId) const {
    return blobsURL() / FilenameSanitizer::sanitize(accountId, "account") /
           FilenameSanitizer::sanitize(messageId, "message");
}

fs::path StoragePaths::rawMessageURL(std::string_view accountId, std::string_view messageId) const {
    return blobDirectory(accountId, messageId) / "raw.eml";
}

void StoragePaths::ensureExists() const {
    for (const fs::path& folder : {root, blobsURL(), logsURL(), configURL()}) {
        createPrivateDirectories(folder);
    }
}

fs::path StoragePaths::ensureBlobDirectory(std::string_view accountId, std::string_view messageId) const {
    fs::path folder = blobDirectory(accountId, messageId);
    createPrivateDirectories(folder);
    return folder;
}

fs::path StoragePaths::sharedRoot() {
    return StorageLocation::resolve(processEnvironment()).root;
}

fs::path StoragePaths::ensureSharedStorageExists() {
    StoragePaths paths{sharedRoot()};
    paths.ensureExists();
    return paths.root;
}

} // namespace corvane
