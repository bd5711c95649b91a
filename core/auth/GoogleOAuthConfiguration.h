#pragma once

#include "core/base/LoggableError.h"
#include "core/storage/StoragePaths.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class GoogleOAuthClientFileError : public CorvaneError, public LoggableError {
public:
    enum class Kind { notInstalled, malformed, notDesktopClient };

    static GoogleOAuthClientFileError notInstalled(std::string path);
    static GoogleOAuthClientFileError malformed();
    static GoogleOAuthClientFileError notDesktopClient();

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    bool operator==(const GoogleOAuthClientFileError& other) const {
        return kind_ == other.kind_ && path_ == other.path_;
    }

private:
    GoogleOAuthClientFileError(Kind kind, const std::string& description, std::string path = {});

    Kind kind_;
    std::string path_;
};

// One OAuth client (the user's own "Desktop app" client) with Google's endpoints and the
// one scope Corvane asks for.
struct GoogleOAuthConfiguration {
    std::string clientId;
    std::string clientSecret;
    std::string authorizationEndpoint;
    std::string tokenEndpoint;
    std::string revocationEndpoint;
    std::vector<std::string> scopes;

    static constexpr std::string_view googleAuthorizationEndpoint =
        "https://accounts.google.com/o/oauth2/v2/auth";
    static constexpr std::string_view googleTokenEndpoint = "https://oauth2.googleapis.com/token";
    static constexpr std::string_view googleRevocationEndpoint = "https://oauth2.googleapis.com/revoke";
    static constexpr std::string_view gmailReadOnlyScope = "https://www.googleapis.com/auth/gmail.readonly";

    // The scopes joined with single spaces.
    std::string scopeString() const;

    // A copy with each given endpoint replaced.
    GoogleOAuthConfiguration with(const std::optional<std::string>& newTokenEndpoint,
                                  const std::optional<std::string>& newRevocationEndpoint) const;

    static std::filesystem::path clientFileURL(const StoragePaths& storagePaths);

    // Throws GoogleOAuthClientFileError (malformed, notDesktopClient).
    static GoogleOAuthConfiguration parseClientFile(const std::string& bytes);
    // Throws notInstalled when the file cannot be read, and the parse errors.
    static GoogleOAuthConfiguration load(const StoragePaths& storagePaths);
    // Validates the bytes, then writes exactly them as the client file (SecretFileError on failure).
    static GoogleOAuthConfiguration install(const std::string& bytes, const StoragePaths& storagePaths);
    // Removes the client file when there is one; throws std::filesystem::filesystem_error.
    static void uninstall(const StoragePaths& storagePaths);
    // A client file holding the typed id and secret, or nothing when it cannot be encoded.
    static std::optional<std::string> clientFileData(const std::string& clientId,
                                                     const std::string& clientSecret);

    bool operator==(const GoogleOAuthConfiguration&) const = default;
};

// The installed client, or none.
struct GoogleOAuthClients {
    std::optional<GoogleOAuthConfiguration> installed;

    // The client a new sign-in uses.
    const std::optional<GoogleOAuthConfiguration>& signIn() const { return installed; }
    // The installed client when its id is exactly the given one.
    std::optional<GoogleOAuthConfiguration> client(const std::string& id) const;
    GoogleOAuthClients with(const std::optional<std::string>& newTokenEndpoint,
                            const std::optional<std::string>& newRevocationEndpoint) const;

    // A missing client file is no client; a malformed or web client file throws.
    static GoogleOAuthClients load(const StoragePaths& storagePaths);

    bool operator==(const GoogleOAuthClients&) const = default;
};

} // namespace corvane
