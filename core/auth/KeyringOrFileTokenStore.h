#pragma once

#include "core/auth/FileTokenStore.h"
#include "core/auth/KeyringTokenStore.h"

#include <memory>

namespace corvane {

// The keyring, with the sealed token file for the tokens it cannot store: a keyring that
// answers but stays locked or cannot prompt (a session bus started without a display) must not
// stop an account from being added. Tokens saved to the file move back into the keyring at the
// next save it accepts; a read looks in the file first, so the newer copy wins.
class KeyringOrFileTokenStore final : public TokenStore {
public:
    KeyringOrFileTokenStore(std::unique_ptr<KeyringTokenStore> keyring, std::unique_ptr<FileTokenStore> file);

    void save(const std::string& value, const std::string& reference) override;
    std::optional<std::string> read(const std::string& reference) override;
    void remove(const std::string& reference) override;

private:
    bool hasFile() const;
    void removeFromFile(const std::string& reference);

    std::unique_ptr<KeyringTokenStore> keyring_;
    std::unique_ptr<FileTokenStore> file_;
};

} // namespace corvane
