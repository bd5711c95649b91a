#pragma once

#include "core/auth/TokenStore.h"
#include "core/storage/StoragePaths.h"

#include <memory>

namespace corvane {

namespace TokenStores {

// The keyring where a Secret Service answers, with the sealed token file under the storage root
// for what it cannot store; the sealed file alone where none answers.
std::shared_ptr<TokenStore> makeDefault(const StorageLocation& location);

// The same choice with the probe's answer given.
std::shared_ptr<TokenStore> makeDefault(const StorageLocation& location, bool secretServiceAnswers);

} // namespace TokenStores

} // namespace corvane
