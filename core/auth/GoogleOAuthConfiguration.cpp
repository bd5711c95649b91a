/*
 * Turns the bytes of a client JSON file into a validated OAuth configuration, and stores, reloads
 * or removes that file under the storage configuration folder. Loading and installing both go
 * through the same parser, so a file that installs is accepted again when it is loaded. Endpoints
 * and scope come from constants in the code, while the file supplies just the id and secret.
 * Failures carry a kind, which the last function uses to tell an absent file, meaning no client,
 * from an unusable one.
 */
#include "core/auth/GoogleOAuthConfiguration.h"

#include "core/auth/SecretFile.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace corvane {

namespace {

// Either string may be empty here; the parser rejects empty values later, and does so for the
// "installed" member alone.
struct ClientMember {
    std::string clientId;
    std::string clientSecret;
};

// A member that is present must be an object with both strings; anything else is malformed.
std::optional<ClientMember> clientMember(const nlohmann::json& root, const char* name) {
    auto found = root.find(name);
    // Absence is a normal answer, because the parser looks up two alternative names and decides
    // afterwards what a missing one means.
    if (found == root.end()) {
        return std::nullopt;
    }
    if (!found->is_object()) {
        throw GoogleOAuthClientFileError::malformed();
    }
    auto id = found->find("client_id");
    auto secret = found->find("client_secret");
    if (id == found->end() || secret == found->end() || !id->is_string() || !secret->is_string()) {
        throw GoogleOAuthClientFileError::malformed();
    }
    return ClientMember{id->get<std::string>(), secret->get<std::string>()};
}

// Gives nothing when the file cannot be opened or a read breaks off. An empty file still yields an
// empty string, which the parser then reports as malformed rather than as not installed.
std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    if (stream.bad()) {
        return std::nullopt;
    }
    return contents.str();
}

} // namespace

GoogleOAuthClientFileError::GoogleOAuthClientFileError(Kind kind, const std::string& description,
                                                       std::string path)
    : CorvaneError(description), kind_(kind), path_(std::move(path)) {}

GoogleOAuthClientFileError GoogleOAuthClientFileError::notInstalled(std::string path) {
    return {Kind::notInstalled, "No Google OAuth client is installed at " + path + ".", path};
}

GoogleOAuthClientFileError GoogleOAuthClientFileError::malformed() {
    return {Kind::malformed, "The Google OAuth client file is not a client_secret JSON with an \"installed\" "
                             "client_id and client_secret."};
}

GoogleOAuthClientFileError GoogleOAuthClientFileError::notDesktopClient() {
    return {Kind::notDesktopClient, "This is a \"Web application\" OAuth client. Corvane needs a \"Desktop "
                                    "app\" client (Google Cloud console "
                                    "\u2192 APIs & Services \u2192 Credentials \u2192 Create credentials "
                                    "\u2192 OAuth client ID \u2192 Desktop "
                                    "app)."};
}

// The separator is added once something has been joined, so "a" and "b" become "a b" with no space
// at either end. An empty list gives an empty string.
std::string GoogleOAuthConfiguration::scopeString() const {
    std::string joined;
    for (const auto& scope : scopes) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += scope;
    }
    return joined;
}

// An absent argument keeps the current endpoint. The authorization endpoint cannot be changed
// here, and id, secret and scopes carry over as they are.
GoogleOAuthConfiguration
GoogleOAuthConfiguration::with(const std::optional<std::string>& newTokenEndpoint,
                               const std::optional<std::string>& newRevocationEndpoint) const {
    GoogleOAuthConfiguration copy = *this;
    if (newTokenEndpoint) {
        copy.tokenEndpoint = *newTokenEndpoint;
    }
    if (newRevocationEndpoint) {
        copy.revocationEndpoint = *newRevocationEndpoint;
    }
    return copy;
}

std::filesystem::path GoogleOAuthConfiguration::clientFileURL(const StoragePaths& storagePaths) {
    return storagePaths.configURL() / CorvaneConstants::oauthClientFileName;
}

GoogleOAuthConfiguration GoogleOAuthConfiguration::parseClientFile(const std::string& bytes) {
    // The last argument turns parse exceptions off, so broken JSON comes back as a discarded value
    // and is reported with the same error type as a wrong structure.
    const auto root = nlohmann::json::parse(bytes, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        throw GoogleOAuthClientFileError::malformed();
    }
    // Both members are examined before either is chosen, so a badly formed "web" member fails the
    // whole file even beside a good "installed" one. When both are well formed, "installed" wins.
    const auto installed = clientMember(root, "installed");
    const auto web = clientMember(root, "web");
    if (installed) {
        if (installed->clientId.empty() || installed->clientSecret.empty()) {
            throw GoogleOAuthClientFileError::malformed();
        }
        // The values fill the struct by position, and the first five are all strings: a changed
        // field order would still compile but mix them up.
        return {installed->clientId,
                installed->clientSecret,
                std::string(googleAuthorizationEndpoint),
                std::string(googleTokenEndpoint),
                std::string(googleRevocationEndpoint),
                {std::string(gmailReadOnlyScope)}};
    }
    // Reached when "installed" is absent, so the user learns that the client is of the wrong type
    // instead of seeing a general format error.
    if (web) {
        throw GoogleOAuthClientFileError::notDesktopClient();
    }
    throw GoogleOAuthClientFileError::malformed();
}

GoogleOAuthConfiguration GoogleOAuthConfiguration::load(const StoragePaths& storagePaths) {
    const auto path = clientFileURL(storagePaths);
    const auto bytes = readWholeFile(path);
    if (!bytes) {
        throw GoogleOAuthClientFileError::notInstalled(path.string());
    }
    return parseClientFile(*bytes);
}

GoogleOAuthConfiguration GoogleOAuthConfiguration::install(const std::string& bytes,
                                                           const StoragePaths& storagePaths) {
    // Parsing comes first so that bytes it rejects throw before the write, leaving a previously
    // installed file as it was.
    auto configuration = parseClientFile(bytes);
    secretFile::write(bytes, clientFileURL(storagePaths));
    return configuration;
}

void GoogleOAuthConfiguration::uninstall(const StoragePaths& storagePaths) {
    const auto path = clientFileURL(storagePaths);
    std::error_code error;
    // The link itself is examined, not its target, so a dangling symbolic link still counts as
    // present and is removed. A status error other than "not found" falls through to the removal,
    // which reports it by throwing.
    if (std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found) {
        return;
    }
    std::filesystem::remove(path);
}

// Empty strings are encoded without complaint; it is the parser that refuses them when the result
// is installed.
std::optional<std::string> GoogleOAuthConfiguration::clientFileData(const std::string& clientId,
                                                                    const std::string& clientSecret) {
    // nlohmann writes keys sorted and never escapes "/"; invalid UTF-8 is the one way dump fails.
    const nlohmann::json document = {
        {"installed", {{"client_id", clientId}, {"client_secret", clientSecret}}}};
    try {
        return document.dump(2);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<GoogleOAuthConfiguration> GoogleOAuthClients::client(const std::string& id) const {
    if (installed && installed->clientId == id) {
        return installed;
    }
    return std::nullopt;
}

GoogleOAuthClients GoogleOAuthClients::with(const std::optional<std::string>& newTokenEndpoint,
                                            const std::optional<std::string>& newRevocationEndpoint) const {
    if (!installed) {
        return {};
    }
    return {installed->with(newTokenEndpoint, newRevocationEndpoint)};
}

GoogleOAuthClients GoogleOAuthClients::load(const StoragePaths& storagePaths) {
    try {
        return {GoogleOAuthConfiguration::load(storagePaths)};
    } catch (const GoogleOAuthClientFileError& error) {
        // Just the absent file becomes an empty result. Other kinds are rethrown unchanged, so a
        // damaged file is not mistaken for having no client.
        if (error.kind() == GoogleOAuthClientFileError::Kind::notInstalled) {
            return {};
        }
        throw;
    }
}

} // namespace corvane
