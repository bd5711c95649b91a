#pragma once

#include "core/auth/TokenStore.h"
#include "core/base/LoggableError.h"
#include "core/storage/StoragePaths.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Where the key of a sealed token file is.
struct TokenKeyLocation {
    enum class Source { keyFile, credential, generated };

    std::filesystem::path url;
    Source source = Source::generated;

    static constexpr std::string_view keyFileEnvironmentVariable = "CORVANE_TOKEN_KEY_FILE";
    static constexpr std::string_view credentialsDirectoryEnvironmentVariable = "CREDENTIALS_DIRECTORY";
    static constexpr std::string_view credentialName = "corvane-token-key";

    // The named key file, else a systemd credential, else a key generated beside the token file.
    static TokenKeyLocation resolve(const std::filesystem::path& tokenStoreURL,
                                    const Environment& environment);
    // The token file's path with the extension "key".
    static std::filesystem::path generatedKeyURL(const std::filesystem::path& tokenStoreURL);

    // The key as messages name it, with where it came from.
    std::string description() const;

    bool operator==(const TokenKeyLocation&) const = default;
};

std::string_view toString(TokenKeyLocation::Source source);

// Not a LoggableError: the messages carry file paths that the log has no business keeping.
class FileTokenStoreError : public CorvaneError {
public:
    enum class Kind { damaged, keyMissing, wrongKey, invalidKey };

    static FileTokenStoreError damaged(const std::string& file);
    static FileTokenStoreError keyMissing(const std::string& file, const std::string& key);
    static FileTokenStoreError wrongKey(const std::string& file, const std::string& key);
    static FileTokenStoreError invalidKey(const std::string& key);

    Kind kind() const { return kind_; }
    bool operator==(const FileTokenStoreError& other) const {
        return kind_ == other.kind_ && std::string_view(what()) == other.what();
    }

private:
    FileTokenStoreError(Kind kind, const std::string& message) : CorvaneError(message), kind_(kind) {}
    Kind kind_;
};

// All accounts' token sets in one file sealed with AES-256-GCM, for processes that have no
// keyring. An flock on "<file>.lock" serialises every access across threads and processes,
// reads included (a read may seal a plain file). The token map is never cached.
class FileTokenStore final : public TokenStore {
public:
    static constexpr std::string_view formatTag = "corvane-tokens-aes256gcm-v1";

    // Without a key location, resolves one from the process environment. Touches no file.
    explicit FileTokenStore(std::filesystem::path url, std::optional<TokenKeyLocation> key = std::nullopt);

    const std::filesystem::path& url() const { return url_; }
    const TokenKeyLocation& key() const { return key_; }

    void save(const std::string& value, const std::string& reference) override;
    std::optional<std::string> read(const std::string& reference) override;
    void remove(const std::string& reference) override;

private:
    using Key = std::array<unsigned char, 32>;
    using TokenMap = std::map<std::string, std::string>;
    struct Loaded {
        TokenMap tokens;
        bool sealed = true;
    };

    Loaded loadTokens();
    void writeSealed(const TokenMap& tokens);
    std::optional<Key> loadKey();
    Key loadOrCreateKey();
    void change(const std::string& reference, const std::optional<std::string>& value);

    std::filesystem::path url_;
    TokenKeyLocation key_;
    std::mutex keyLock_;
    std::optional<Key> cachedKey_;
};

} // namespace corvane
