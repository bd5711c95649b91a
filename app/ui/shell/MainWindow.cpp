#include "app/ui/shell/MainWindow.h"

#include "app/state/AppDelegate.h"
#include "app/state/LaunchStatus.h"
#include "app/state/MainWindows.h"
#include "app/ui/kit/WindowSize.h"
#include "app/ui/notifications/NotificationsToolbarButton.h"
#include "app/ui/shell/MainWindowRoot.h"
#include "app/ui/window/FileCommands.h"
#include "app/ui/window/RootView.h"

#include <QAction>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>
#include <QUndoGroup>

namespace corvane {

MainWindow::MainWindow(Services services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)) {
    Services& app = services_;
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Corvane"));
    fitToScreen(this, app.state.settings(), QStringLiteral("main"), QSize(defaultWidth, defaultHeight));
    root_ = new MainWindowRoot(app.state, app.navigation, app.mailColumnPorts, this);
    setCentralWidget(root_);

    // Notifications: the bell at the trailing end; a picked entry shows its subject here.
    QToolBar* toolbar = addToolBar(tr("Toolbar"));
    toolbar->setObjectName("mainToolbar");
    toolbar->setMovable(false);
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    toolbar->addWidget(new NotificationsToolbarButton(
        app.state,
        [&app](const NotificationSubject& subject) { app.state.desktop().showNotificationSubject(subject); },
        toolbar));

    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* newWindow = file->addAction(tr("New Window"), this, [&app] { app.openNewWindow(); });
    newWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
    installFileCommands(*file, newWindow, *root_->rootView(), app.state, app.navigation);
    QAction* settings = file->addAction(tr("Settings…"), this, [&app] { app.showSettings(); });
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    file->addSeparator();
    QAction* closeWindow = file->addAction(tr("Close Window"), this, &QWidget::close);
    closeWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    quitAction_ = file->addAction(
        tr("Quit"), this, [&app] { app.delegate.requestQuit(AppDelegate::QuitSource::applicationMenu); });
    // Spelled out: the standard keys depend on the platform theme, and some themes have none.
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction_->setMenuRole(QAction::QuitRole);

    // The named rule edits of the Smart Folder shown in this window.
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    QAction* undo = root_->rootView()->undoGroup()->createUndoAction(this, tr("Undo"));
    undo->setObjectName("undoAction");
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QAction* redo = root_->rootView()->undoGroup()->createRedoAction(this, tr("Redo"));
    redo->setObjectName("redoAction");
    redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    edit->addAction(undo);
    edit->addAction(redo);
    // Shortcuts work whenever this window is active, also while its menu bar is hidden.
    addActions({newWindow, settings, closeWindow, quitAction_, undo, redo});
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) {
        return;
    }
    shown_ = true;
    services_.mainWindows.setOpenWindowAction(services_.openNewWindow);
    services_.mainWindows.registerWindow(this);
    services_.state.launchWork().start();
}

} // namespace corvane
