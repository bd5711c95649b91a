#pragma once

class QAction;
class QMenu;

namespace corvane {

class LaunchStatus;
class RootView;
class WindowNavigation;

// Puts "New Smart Folder" (Ctrl+N, only while the window can create one) and the add-account
// item ("Set Up Google Client…" without a client, else "Add Gmail Account…"; only while
// storage is ready) before `before` in a main window's File menu, followed by a divider.
void installFileCommands(QMenu& menu, QAction* before, RootView& root, LaunchStatus& state,
                         WindowNavigation& navigation);

} // namespace corvane
