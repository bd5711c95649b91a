#include "core/auth/KeyringOrFileTokenStore.h"

#include "core/auth/OAuthError.h"
#include "core/notify/AppLog.h"

namespace corvane {

KeyringOrFileTokenStore::KeyringOrFileTokenStore(std::unique_ptr<KeyringTokenStore> keyring,
                                                 std::unique_ptr<FileTokenStore> file)
    : keyring_(std::move(keyring)), file_(std::move(file)) {}

void KeyringOrFileTokenStore::save(const std::string& value, const std::string& reference) {
    try {
        keyring_->save(value, reference);
    } catch (const OAuthError& error) {
        AppLog::write(LogMessage::of("auth: the keyring did not store the tokens (", error.what(),
                                     "); keeping them in the sealed token file"));
        file_->save(value, reference);
        return;
    }
    removeFromFile(reference);
}

std::optional<std::string> KeyringOrFileTokenStore::read(const std::string& reference) {
    if (hasFile()) {
        if (auto inFile = file_->read(reference)) {
            return inFile;
        }
    }
    return keyring_->read(reference);
}

void KeyringOrFileTokenStore::remove(const std::string& reference) {
    removeFromFile(reference);
    keyring_->remove(reference);
}

bool KeyringOrFileTokenStore::hasFile() const {
    // Where the keyring stored everything there is no file, and no lock file is made for it.
    std::error_code error;
    return std::filesystem::exists(file_->url(), error) || error;
}

void KeyringOrFileTokenStore::removeFromFile(const std::string& reference) {
    if (hasFile()) {
        file_->remove(reference);
    }
}

} // namespace corvane
