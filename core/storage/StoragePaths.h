#pragma once

#include "core/base/LoggableError.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A process environment: variable name to value.
using Environment = std::map<std::string, std::string>;

// The environment of the running process.
Environment processEnvironment();

namespace CorvaneConstants {

inline constexpr std::string_view appName = "Corvane";
inline constexpr std::string_view oauthClientFileName = "google_oauth_client.json";
inline constexpr std::string_view defaultBundleIdentifier = "dev.marrowby.Corvane";

// The identifier that names the storage container and the change signal, resolved once per
// process. There are no bundles on Linux, so it is the default unless the build sets
// CORVANE_BUNDLE_IDENTIFIER.
const std::string& bundleIdentifier();

// The rule behind bundleIdentifier(): no candidate, or one of another vendor, gives the
// default; a trailing ".cli" (the command-line tool) is dropped so both programs agree.
std::string bundleIdentifier(const std::optional<std::string>& candidate);

} // namespace CorvaneConstants

// A folder Corvane needs could not be created; what() names the path.
class StorageError : public CorvaneError, public LoggableError {
public:
    StorageError(const std::filesystem::path& path, const std::string& description);
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Where the storage root is and which rule chose it.
struct StorageLocation {
    enum class Source { environment, applicationSupport, dataHome, app };

    std::filesystem::path root;
    Source source = Source::dataHome;

    static constexpr std::string_view homeEnvironmentVariable = "CORVANE_HOME";
    // Declared for the command-line tool; nothing here reads it.
    static constexpr std::string_view testAppRootEnvironmentVariable = "CORVANE_TEST_APP_ROOT";

    // The rule with the environment's HOME (else the account's home); Linux has no Application
    // Support folder.
    static StorageLocation resolve(const Environment& environment);
    // "CORVANE_HOME" (tilde expanded, standardised), else Application Support / "Corvane",
    // else an absolute "XDG_DATA_HOME" or home / ".local/share", then "corvane".
    static StorageLocation resolve(const Environment& environment, const std::filesystem::path& homeDirectory,
                                   const std::optional<std::filesystem::path>& applicationSupport);
    // The command-line tool's variant: the sandboxed application's container wins over the
    // data home when it exists.
    static StorageLocation
    resolveHeadless(const Environment& environment, const std::filesystem::path& homeDirectory,
                    const std::function<bool(const std::filesystem::path&)>& appStorageExists);
    static std::filesystem::path appStorageRoot(const std::filesystem::path& homeDirectory,
                                                const Environment& environment);
    // The password database's home of the current user, else $HOME.
    static std::filesystem::path userHomeDirectory();

    bool operator==(const StorageLocation&) const = default;
};

// Every path under the storage root. Folders Corvane creates here are private to the user
// (0700): the database and the raw messages hold private mail.
struct StoragePaths {
    std::filesystem::path root;

    std::filesystem::path databaseURL() const { return root / "metadata.sqlite"; }
    std::filesystem::path configURL() const { return root / "config"; }
    std::filesystem::path tokenStoreURL() const { return configURL() / "oauth_tokens.json"; }
    std::filesystem::path blobsURL() const { return root / "blobs"; }
    std::filesystem::path logsURL() const { return root / "logs"; }
    std::filesystem::path locksURL() const { return root / "locks"; }
    // blobs / A / M with each id made one safe path component ("account", "message" when
    // nothing of it is left).
    std::filesystem::path blobDirectory(std::string_view accountId, std::string_view messageId) const;
    std::filesystem::path rawMessageURL(std::string_view accountId, std::string_view messageId) const;

    // Creates the root, "blobs", "logs" and "config"; existing folders are fine. Throws
    // StorageError at the first folder that cannot be created.
    void ensureExists() const;
    std::filesystem::path ensureBlobDirectory(std::string_view accountId, std::string_view messageId) const;

    // The root resolved from this process's environment.
    static std::filesystem::path sharedRoot();
    // sharedRoot() after ensureExists() on it.
    static std::filesystem::path ensureSharedStorageExists();

    bool operator==(const StoragePaths&) const = default;
};

// Creates the folder and any missing parents with mode 0700; existing folders are left as they
// are. Throws StorageError naming the folder that could not be created.
void createPrivateDirectories(const std::filesystem::path& folder);

} // namespace corvane
