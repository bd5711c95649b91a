#include "core/auth/TokenStores.h"

#include "core/auth/FileTokenStore.h"
#include "core/auth/KeyringTokenStore.h"

namespace corvane::TokenStores {

std::shared_ptr<TokenStore> makeDefault(const StorageLocation& location) {
    return makeDefault(location, KeyringTokenStore::isAvailable());
}

std::shared_ptr<TokenStore> makeDefault(const StorageLocation& location, bool secretServiceAnswers) {
    if (secretServiceAnswers) {
        return std::make_shared<KeyringTokenStore>();
    }
    return std::make_shared<FileTokenStore>(StoragePaths{location.root}.tokenStoreURL());
}

} // namespace corvane::TokenStores
