/*
 * Builds the General settings as a scrolling column of framed sections whose order in the
 * constructor is their order on screen. The tray and pause boxes are bound both ways: a click
 * writes the shared state, and the state's change signal sets the box again. The login box goes
 * through a controller the view owns, whose changed signal redraws the box and its error. The
 * login and update sections are built only when the desktop offers their service; otherwise their
 * pointers stay null.
 */
#include "app/ui/settings/GeneralSettingsView.h"

#include "app/state/AppSettings.h"
#include "app/state/LaunchStatus.h"
#include "app/state/LoginItemController.h"
#include "app/state/SyncController.h"
#include "app/ui/settings/CommandLineToolSettings.h"
#include "app/ui/settings/DownloadedEmailsSettings.h"
#include "app/ui/settings/SettingsText.h"
#include "app/ui/settings/UpdateSettings.h"

#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

GeneralSettingsView::GeneralSettingsView(LaunchStatus& launchStatus, QWidget* parent)
    : QWidget(parent), launchStatus_(launchStatus) {
    setObjectName("general");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Not a Tab stop of its own: it scrolls to whatever control inside takes the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    sections_ = new QWidget(scroll);
    auto* column = new QVBoxLayout(sections_);
    column->setSpacing(10);
    // The layout has to be on the widget before the scroll area takes it, or its contents would
    // not show. addSection() needs it too, as it reaches the column through sections_->layout().
    scroll->setWidget(sections_);
    outer->addWidget(scroll);
    const Desktop::ShellServices& services = launchStatus_.desktop().shellServices();

    if (services.autostart) {
        loginItem_ = std::make_unique<LoginItemController>(*services.autostart, launchStatus_.workers());
        QWidget* section = addSection();
        openAtLogin_ = new QCheckBox(tr("Open at login"), section);
        openAtLogin_->setObjectName("openAtLogin");
        section->layout()->addWidget(openAtLogin_);
        section->layout()->addWidget(makeCaption(
            tr("Corvane starts in the tray, without a window, and keeps your Smart Folders in sync."),
            section));
        // The system never asks for approval of an autostart entry, so there is no approval row.
        loginError_ = makeErrorCaption(section);
        loginError_->setObjectName("loginItemError");
        section->layout()->addWidget(loginError_);
        // clicked and not toggled: showLoginItem() sets the box from code, which can emit toggled
        // but not clicked, so showing a status doesn't ask the controller to change it.
        connect(openAtLogin_, &QCheckBox::clicked, this,
                [this](bool enabled) { loginItem_->setEnabled(enabled); });
        connect(loginItem_.get(), &LoginItemController::changed, this, &GeneralSettingsView::showLoginItem);
        // The autostart entry can change outside Corvane while another program is in front, so
        // coming back to the application refreshes the status; showEvent() does the same when the
        // view is opened.
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                loginItem_->refreshStatus();
            }
        });
        showLoginItem();
    }

    QWidget* tray = addSection();
    showInTray_ = new QCheckBox(tr("Show in tray"), tray);
    showInTray_->setObjectName("showInTray");
    // Set before toggled is connected, so that the starting value isn't written back to the
    // settings.
    showInTray_->setChecked(launchStatus_.settings().showMenuBarExtra());
    connect(showInTray_, &QCheckBox::toggled, this,
            [this](bool shown) { launchStatus_.settings().setShowMenuBarExtra(shown); });
    // Together with the handler above this makes a circle, which ends because setChecked() emits
    // nothing when the value is the same: a click stores true, the signal sets an already checked
    // box, and no second toggled follows.
    connect(&launchStatus_.settings(), &AppSettings::showMenuBarExtraChanged, this,
            [this] { showInTray_->setChecked(launchStatus_.settings().showMenuBarExtra()); });
    tray->layout()->addWidget(showInTray_);
    tray->layout()->addWidget(
        makeCaption(tr("Corvane keeps your Smart Folders up to date from the tray with its window closed. "
                       "Without the tray icon, or on a desktop that shows no tray, closing the last window "
                       "quits Corvane."),
                    tray));

    QWidget* pause = addSection();
    pauseSyncing_ = new QCheckBox(tr("Pause syncing"), pause);
    pauseSyncing_->setObjectName("pauseSyncing");
    pauseSyncing_->setChecked(launchStatus_.syncStatus().isSyncPaused());
    connect(pauseSyncing_, &QCheckBox::toggled, this,
            [this](bool paused) { launchStatus_.sync().setPaused(paused); });
    connect(&launchStatus_.syncStatus(), &SyncStatus::isSyncPausedChanged, this,
            [this] { pauseSyncing_->setChecked(launchStatus_.syncStatus().isSyncPaused()); });
    pause->layout()->addWidget(pauseSyncing_);
    pause->layout()->addWidget(
        makeCaption(tr("Your Smart Folders stop updating until you turn this off."), pause));

    QWidget* tool = addSection();
    commandLineTool_ = new CommandLineToolSettings(services.commandLineTool, tool);
    tool->layout()->addWidget(commandLineTool_);

    if (services.updater) {
        QWidget* update = addSection();
        updates_ = new UpdateSettings(*services.updater, update);
        update->layout()->addWidget(updates_);
    }

    advanced_ = new QToolButton(sections_);
    advanced_->setObjectName("advanced");
    advanced_->setText(tr("Advanced"));
    advanced_->setCheckable(true);
    advanced_->setAutoRaise(true);
    advanced_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    advanced_->setArrowType(Qt::RightArrow);
    column->addSpacing(4);
    column->addWidget(advanced_);
    downloadedEmails_ = new DownloadedEmailsSettings(launchStatus_, sections_);
    // Hidden to match the unchecked button and its right-pointing arrow; after this, toggled
    // changes arrow and visibility together.
    downloadedEmails_->hide();
    column->addWidget(downloadedEmails_);
    connect(advanced_, &QToolButton::toggled, this, [this](bool open) {
        advanced_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        downloadedEmails_->setVisible(open);
    });
    // The scroll area stretches its widget to the viewport; this takes the spare height, so the
    // sections stay at the top.
    column->addStretch();
}

// Defined here because the unique_ptr needs the complete LoginItemController to delete it, and the
// header only forward-declares that type.
GeneralSettingsView::~GeneralSettingsView() = default;

QWidget* GeneralSettingsView::addSection() {
    auto* section = new QFrame(sections_);
    section->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(section);
    layout->setSpacing(4);
    sections_->layout()->addWidget(section);
    return section;
}

void GeneralSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (loginItem_) {
        loginItem_->refreshStatus();
    }
}

// Needs the controller, the box and the error caption, so it may run only where there is an
// autostart service; both its uses are inside that branch. Without an error the caption is hidden
// and takes no room.
void GeneralSettingsView::showLoginItem() {
    openAtLogin_->setChecked(loginItem_->isEnabled());
    const auto& error = loginItem_->errorMessage();
    loginError_->setText(qtText(error.value_or("")));
    loginError_->setVisible(error.has_value());
}

} // namespace corvane
