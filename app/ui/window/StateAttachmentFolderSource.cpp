/*
 * Answers a request for a mapping's attachment folders through a callback. Without an open
 * database it answers at once from what is already held; otherwise a coroutine awaits the refresh
 * and then answers.
 */
#include "app/ui/window/StateAttachmentFolderSource.h"

#include "app/actions/AttachmentFolders.h"
#include "app/actions/UserActions.h"
#include "app/state/LaunchStatus.h"

#include <QCoroTask>
#include <QPointer>

namespace corvane {

void StateAttachmentFolderSource::refresh(const AttachmentFoldersManifest& manifest,
                                          std::function<void(std::set<std::string>)> done) {
    if (!state_.storage().database()) {
        done(attachmentFolders(state_).folders(manifest.mappingId));
        return;
    }
    // The lambda captures nothing and takes its values as parameters, because parameters live in
    // the coroutine frame while captures would die with this temporary lambda at the first
    // suspension.
    [](QPointer<LaunchStatus> state, AttachmentFolders::Manifest wanted,
       std::function<void(std::set<std::string>)> answer) -> QCoro::Task<> {
        auto reading = attachmentFolders(*state).refresh(wanted, state->storage().database());
        auto folders = co_await std::move(reading);
        // The state may be destroyed during the await; the QPointer is then null and the callback
        // is never called.
        if (state) {
            answer(std::move(folders));
        }
    }(QPointer<LaunchStatus>(&state_),
                                                          {.mappingId = manifest.mappingId,
                                                           .savesAttachments = manifest.savesAttachments,
                                                           .version = manifest.version},
                                                          std::move(done));
}

} // namespace corvane
