#pragma once

#include "app/state/CoalescedCall.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class LaunchStatus;

// The sheet over the main window that lists the output folders Corvane can no longer read or
// write. Without a sandbox only a folder's permissions deny access, so it offers to try each
// folder again once they are mended, or another folder per row; or puts that off. It keeps no
// copy of the requests: every rendering reads them from the folder-access actions.
class FolderAccessWalkthroughSheet final : public QDialog {
    Q_OBJECT

public:
    FolderAccessWalkthroughSheet(LaunchStatus& launchStatus, std::function<void()> onClose,
                                 QWidget* parent = nullptr);

    bool isRetrying() const { return isRetrying_; }
    QLabel* title() const { return title_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* retryButton() const { return retry_; }
    // One row widget per pending request, in request order; each holds its "Choose Folder…".
    QList<QWidget*> rows() const;

    // "Try Again": checks every pending folder again and closes once none is left.
    void retryAll();

protected:
    void reject() override;

private:
    void scheduleRender();
    void render();

    LaunchStatus& launchStatus_;
    std::function<void()> onClose_;
    bool isRetrying_ = false;
    CoalescedCall renderSoon_{this, [this] { render(); }};
    QLabel* title_;
    QScrollArea* list_;
    QWidget* listContent_;
    QVBoxLayout* listRows_;
    QPushButton* close_;
    QPushButton* retry_;
};

// Shows the walkthrough sheet over `window` while the state asks for it, and closes it when the
// sheet's own buttons end it (or the state stops asking).
class FolderAccessWalkthroughPresenter final : public QObject {
    Q_OBJECT

public:
    FolderAccessWalkthroughPresenter(LaunchStatus& launchStatus, QWidget* window);

    FolderAccessWalkthroughSheet* sheet() const { return sheet_; }

private:
    void follow();

    LaunchStatus& launchStatus_;
    QWidget* window_;
    QPointer<FolderAccessWalkthroughSheet> sheet_;
};

} // namespace corvane
