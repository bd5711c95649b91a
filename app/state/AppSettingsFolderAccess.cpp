#include "app/state/AppSettings.h"

namespace corvane {

namespace {
constexpr const char* didOfferFolderAccessWalkthroughKey = "didOfferFolderAccessWalkthrough";
}

bool AppSettings::didOfferFolderAccessWalkthrough() const {
    return boolean(didOfferFolderAccessWalkthroughKey).value_or(false);
}

void AppSettings::setDidOfferFolderAccessWalkthrough(bool offered) {
    store(didOfferFolderAccessWalkthroughKey, offered);
}

} // namespace corvane
