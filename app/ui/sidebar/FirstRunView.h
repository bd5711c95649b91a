#pragma once

#include "app/state/CoalescedCall.h"
#include "app/ui/sidebar/FirstRunSteps.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace corvane {

class LaunchStatus;
class SetupStepCard;

// The detail pane while storage is ready and there is no account or no Smart Folder: three
// numbered cards (Google client, Connect Gmail, First Smart Folder) that move on by
// themselves as the state changes.
class FirstRunView final : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void()> changeClient;
        std::function<void()> addAccount;
        std::function<void()> newSmartFolder;
        // Builds the Google client editor shown in the first card while it is current.
        std::function<QWidget*(QWidget* parent)> makeClientEditor;
    };

    FirstRunView(LaunchStatus& state, Callbacks callbacks, QWidget* parent = nullptr);

    FirstRunSteps steps() const;
    SetupStepCard* card(int step) const { return cards_[step]; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void focusClientEditorIfShown();

    LaunchStatus& state_;
    Callbacks callbacks_;
    QVBoxLayout* cardsLayout_;
    SetupStepCard* cards_[3] = {};
    QPointer<QWidget> clientEditor_;
    bool focusClientEditor_ = false;
    CoalescedCall rebuildSoon_{this, [this] { rebuild(); }};
};

// One setup step: its number or a checkmark, title, a note once done, the control at the end
// of its header and what it shows below. A current card has an accent outline; a pending
// one is dimmed and does not respond.
class SetupStepCard final : public QWidget {
    Q_OBJECT

public:
    SetupStepCard(int number, QString title, std::optional<QString> detail, QString help,
                  SetupStepState state, QWidget* action, QWidget* content, QWidget* parent = nullptr);

    SetupStepState state() const { return state_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SetupStepState state_;
};

} // namespace corvane
