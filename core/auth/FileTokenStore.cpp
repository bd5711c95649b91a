#include "core/auth/FileTokenStore.h"

#include "core/auth/SecretFile.h"
#include "core/platform/AsciiText.h"
#include "core/platform/Base64.h"
#include "core/platform/OpenSsl.h"
#include "core/platform/SecureRandom.h"
#include "core/platform/Sha256Hex.h"
#include "core/platform/Utf8.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace corvane {

namespace {

constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;
// Binds every box to this file format; the same for every writer and reader.
constexpr std::string_view associatedData = "corvane-tokens-aes256gcm-v1";

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Holds the exclusive advisory lock on the token file's lock file for its life.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& tokenFile) {
        createPrivateDirectories(tokenFile.parent_path());
        const auto path = tokenFile.string() + ".lock";
        descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor_ < 0) {
            throwErrno("open " + path);
        }
        while (::flock(descriptor_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(descriptor_);
                throw std::system_error(error, std::generic_category(), "flock " + path);
            }
        }
    }
    ~FileLock() {
        ::flock(descriptor_, LOCK_UN);
        ::close(descriptor_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int descriptor_ = -1;
};

// The whole file, or nothing when it does not exist; other failures throw.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throwErrno("open " + path.string());
    }
    std::string contents;
    char buffer[8192];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(descriptor);
            throw std::system_error(error, std::generic_category(), "read " + path.string());
        }
        if (count == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return contents;
}

std::optional<std::map<std::string, std::string>> objectOfStrings(const nlohmann::json& document) {
    if (!document.is_object()) {
        return std::nullopt;
    }
    std::map<std::string, std::string> map;
    for (const auto& [name, value] : document.items()) {
        if (!value.is_string()) {
            return std::nullopt;
        }
        map.emplace(name, value.get<std::string>());
    }
    return map;
}

template <std::size_t N> std::string keyIdentifier(const std::array<unsigned char, N>& key) {
    // The first 8 bytes of the digest.
    return sha256Hex(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())).substr(0, 16);
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    openSsl::start();
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context) {
        throw CorvaneError("The token file cannot be sealed: no cipher context.");
    }
    return context;
}

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// nonce || ciphertext || tag
template <std::size_t N>
std::string seal(const std::array<unsigned char, N>& key, const std::string& plaintext) {
    const std::string nonce = secureRandom::bytes(nonceSize);
    auto context = newContext();
    std::string box = nonce;
    box.resize(nonceSize + plaintext.size() + tagSize);
    auto* out = reinterpret_cast<unsigned char*>(box.data()) + nonceSize;
    int length = 0;
    int finalLength = 0;
    const bool sealed =
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), bytesOf(nonce)) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, bytesOf(associatedData),
                          static_cast<int>(associatedData.size())) == 1 &&
        EVP_EncryptUpdate(context.get(), out, &length, bytesOf(plaintext),
                          static_cast<int>(plaintext.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), out + length, &finalLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, out + plaintext.size()) == 1;
    if (!sealed) {
        throw CorvaneError("The token file cannot be sealed: the cipher failed.");
    }
    return box;
}

// The plaintext, or nothing when the box does not open with this key.
template <std::size_t N>
std::optional<std::string> open(const std::array<unsigned char, N>& key, const std::string& box) {
    if (box.size() < nonceSize + tagSize) {
        return std::nullopt;
    }
    const std::size_t cipherSize = box.size() - nonceSize - tagSize;
    auto context = newContext();
    std::string plaintext(cipherSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    std::string tag = box.substr(nonceSize + cipherSize);
    int length = 0;
    int finalLength = 0;
    const bool opened =
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), bytesOf(box)) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytesOf(associatedData),
                          static_cast<int>(associatedData.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), out, &length, bytesOf(box) + nonceSize,
                          static_cast<int>(cipherSize)) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), out + length, &finalLength) == 1;
    if (!opened) {
        return std::nullopt;
    }
    return plaintext;
}

} // namespace

TokenKeyLocation TokenKeyLocation::resolve(const std::filesystem::path& tokenStoreURL,
                                           const Environment& environment) {
    const auto keyFile = environment.find(std::string(keyFileEnvironmentVariable));
    if (keyFile != environment.end() && !keyFile->second.empty()) {
        return {keyFile->second, Source::keyFile};
    }
    const auto credentials = environment.find(std::string(credentialsDirectoryEnvironmentVariable));
    if (credentials != environment.end() && !credentials->second.empty()) {
        const auto credential = std::filesystem::path(credentials->second) / credentialName;
        std::error_code error;
        if (std::filesystem::exists(credential, error)) {
            return {credential, Source::credential};
        }
    }
    return {generatedKeyURL(tokenStoreURL), Source::generated};
}

std::filesystem::path TokenKeyLocation::generatedKeyURL(const std::filesystem::path& tokenStoreURL) {
    return std::filesystem::path(tokenStoreURL).replace_extension("key");
}

std::string TokenKeyLocation::description() const {
    switch (source) {
    case Source::keyFile:
        return url.string() + " (" + std::string(keyFileEnvironmentVariable) + ")";
    case Source::credential:
        return url.string() + " (systemd credential)";
    case Source::generated:
        break;
    }
    return url.string();
}

std::string_view toString(TokenKeyLocation::Source source) {
    switch (source) {
    case TokenKeyLocation::Source::keyFile:
        return "keyFile";
    case TokenKeyLocation::Source::credential:
        return "credential";
    case TokenKeyLocation::Source::generated:
        break;
    }
    return "generated";
}

FileTokenStoreError FileTokenStoreError::damaged(const std::string& file) {
    return {Kind::damaged, "The token file " + file +
                               " is damaged. Move it aside, then sign in again with `corvane auth login`."};
}

FileTokenStoreError FileTokenStoreError::keyMissing(const std::string& file, const std::string& key) {
    return {Kind::keyMissing,
            "The token file " + file + " is encrypted, but its key " + key +
                " is missing. Restore the key, or move the token file aside and sign in again with "
                "`corvane auth login`."};
}

FileTokenStoreError FileTokenStoreError::wrongKey(const std::string& file, const std::string& key) {
    return {Kind::wrongKey,
            "The token file " + file + " was encrypted with another key than " + key +
                ". Use the key it was saved with, or move the token file aside and sign in again "
                "with `corvane auth login`."};
}

FileTokenStoreError FileTokenStoreError::invalidKey(const std::string& key) {
    return {Kind::invalidKey, "The token key " + key +
                                  " can't be read, or doesn't hold a 256-bit key (32 bytes, raw or base64)."};
}

FileTokenStore::FileTokenStore(std::filesystem::path url, std::optional<TokenKeyLocation> key)
    : url_(std::move(url)),
      key_(key ? std::move(*key) : TokenKeyLocation::resolve(url_, processEnvironment())) {}

std::optional<FileTokenStore::Key> FileTokenStore::loadKey() {
    std::lock_guard guard(keyLock_);
    if (cachedKey_) {
        return cachedKey_;
    }
    std::optional<std::string> bytes;
    try {
        bytes = readFile(key_.url);
    } catch (const std::system_error&) {
        throw FileTokenStoreError::invalidKey(key_.description());
    }
    if (!bytes) {
        if (key_.source == TokenKeyLocation::Source::generated) {
            return std::nullopt;
        }
        throw FileTokenStoreError::invalidKey(key_.description());
    }
    std::string raw;
    if (bytes->size() == 32) {
        raw = *bytes;
    } else {
        const std::string text = utf8::sanitized(*bytes);
        const auto decoded = base64::decode(ascii::trimmed(text));
        if (!decoded || decoded->size() != 32) {
            throw FileTokenStoreError::invalidKey(key_.description());
        }
        raw = *decoded;
    }
    Key key{};
    std::copy(raw.begin(), raw.end(), key.begin());
    cachedKey_ = key;
    return key;
}

FileTokenStore::Key FileTokenStore::loadOrCreateKey() {
    if (auto key = loadKey()) {
        return *key;
    }
    const std::string raw = secureRandom::bytes(32);
    Key key{};
    std::copy(raw.begin(), raw.end(), key.begin());
    secretFile::writeAtomically(base64::encode(raw) + "\n", key_.url);
    std::lock_guard guard(keyLock_);
    cachedKey_ = key;
    return key;
}

FileTokenStore::Loaded FileTokenStore::loadTokens() {
    const auto bytes = readFile(url_);
    if (!bytes) {
        return {{}, true};
    }
    const std::string path = url_.string();
    const auto document = nlohmann::json::parse(*bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        throw FileTokenStoreError::damaged(path);
    }
    // A document naming a format is an envelope: one of another format, or an incomplete one,
    // is refused rather than read as tokens and sealed over.
    if (document.contains("format")) {
        const auto format = document.find("format");
        const auto keyId = document.find("keyId");
        const auto sealedText = document.find("sealed");
        if (!format->is_string() || format->get<std::string>() != formatTag || keyId == document.end() ||
            !keyId->is_string() || sealedText == document.end() || !sealedText->is_string()) {
            throw FileTokenStoreError::damaged(path);
        }
        const auto key = loadKey();
        if (!key) {
            throw FileTokenStoreError::keyMissing(path, key_.description());
        }
        const auto box = base64::decode(sealedText->get<std::string>());
        if (!box) {
            throw FileTokenStoreError::damaged(path);
        }
        const auto plaintext = open(*key, *box);
        if (!plaintext) {
            if (keyIdentifier(*key) == keyId->get<std::string>()) {
                throw FileTokenStoreError::damaged(path);
            }
            throw FileTokenStoreError::wrongKey(path, key_.description());
        }
        const auto inner = nlohmann::json::parse(*plaintext, nullptr, false);
        auto tokens = inner.is_discarded() ? std::nullopt : objectOfStrings(inner);
        if (!tokens) {
            throw FileTokenStoreError::damaged(path);
        }
        return {std::move(*tokens), true};
    }
    auto tokens = objectOfStrings(document);
    if (!tokens) {
        throw FileTokenStoreError::damaged(path);
    }
    return {std::move(*tokens), false};
}

void FileTokenStore::writeSealed(const TokenMap& tokens) {
    const Key key = loadOrCreateKey();
    const nlohmann::json map(tokens);
    const nlohmann::json envelope = {
        {"format", formatTag},
        {"keyId", keyIdentifier(key)},
        {"sealed", base64::encode(seal(key, map.dump()))},
    };
    secretFile::writeAtomically(envelope.dump(2) + "\n", url_);
}

std::optional<std::string> FileTokenStore::read(const std::string& reference) {
    FileLock lock(url_);
    const auto loaded = loadTokens();
    if (!loaded.sealed && !loaded.tokens.empty()) {
        try {
            writeSealed(loaded.tokens);
        } catch (...) {
            // Best effort: the plain file still answers, and a later access seals it.
        }
    }
    const auto found = loaded.tokens.find(reference);
    if (found == loaded.tokens.end()) {
        return std::nullopt;
    }
    return found->second;
}

void FileTokenStore::change(const std::string& reference, const std::optional<std::string>& value) {
    FileLock lock(url_);
    const auto loaded = loadTokens();
    TokenMap tokens = loaded.tokens;
    if (value) {
        tokens[reference] = *value;
    } else {
        tokens.erase(reference);
    }
    if (tokens == loaded.tokens && (loaded.sealed || tokens.empty())) {
        return;
    }
    writeSealed(tokens);
}

void FileTokenStore::save(const std::string& value, const std::string& reference) {
    change(reference, value);
}

void FileTokenStore::remove(const std::string& reference) {
    change(reference, std::nullopt);
}

} // namespace corvane
