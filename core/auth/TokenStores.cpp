#include "core/auth/TokenStores.h"

#include "core/auth/KeyringOrFileTokenStore.h"

namespace corvane::TokenStores {

std::shared_ptr<TokenStore> makeDefault(const StorageLocation& location) {
    return makeDefault(location, KeyringTokenStore::isAvailable());
}

std::shared_ptr<TokenStore> makeDefault(const StorageLocation& location, bool secretServiceAnswers) {
    auto file = std::make_unique<FileTokenStore>(StoragePaths{location.root}.tokenStoreURL());
    if (secretServiceAnswers) {
        return std::make_shared<KeyringOrFileTokenStore>(std::make_unique<KeyringTokenStore>(),
                                                         std::move(file));
    }
    return file;
}

} // namespace corvane::TokenStores
