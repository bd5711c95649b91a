#include "app/actions/FolderAccessActions.h"

namespace corvane {

void FolderAccessActions::offerWalkthroughIfNeeded() {
    // The walkthrough arrives with the folder-access actions; start-up already calls it here.
    static_cast<void>(state_);
}

} // namespace corvane
