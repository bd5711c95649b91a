#include "app/ui/window/FileCommands.h"

#include "app/state/LaunchStatus.h"
#include "app/ui/window/RootView.h"

#include <QAction>
#include <QMenu>

namespace corvane {

void installFileCommands(QMenu& menu, QAction* before, RootView& root, LaunchStatus& state,
                         WindowNavigation& navigation) {
    auto* newSmartFolder = new QAction(QObject::tr("New Smart Folder"), &menu);
    newSmartFolder->setObjectName("newSmartFolderAction");
    newSmartFolder->setShortcut(QKeySequence::New);
    QObject::connect(newSmartFolder, &QAction::triggered, &root, [&root] {
        if (root.canCreateSmartFolder()) {
            root.beginNewSmartFolder();
        }
    });
    auto* addAccount = new QAction(&menu);
    addAccount->setObjectName("addAccountAction");
    QObject::connect(addAccount, &QAction::triggered, &root,
                     [&state, &navigation] { state.actionRequests().beginAddAccount(navigation); });
    const auto follow = [newSmartFolder, addAccount, &root, &state] {
        newSmartFolder->setEnabled(root.canCreateSmartFolder());
        addAccount->setText(state.signIn().oauthClientId() ? QObject::tr("Add Gmail Account…")
                                                           : QObject::tr("Set Up Google Client…"));
        addAccount->setEnabled(state.storage().storagePhase().isReady());
    };
    QObject::connect(&root, &RootView::canCreateSmartFolderChanged, newSmartFolder, follow);
    QObject::connect(&state.signIn(), &SignIn::oauthClientIdChanged, addAccount, follow);
    QObject::connect(&state.storage(), &StorageState::storagePhaseChanged, addAccount, follow);
    follow();
    menu.insertAction(before, newSmartFolder);
    menu.insertAction(before, addAccount);
    menu.insertSeparator(before);
}

} // namespace corvane
