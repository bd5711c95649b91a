#pragma once

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QToolButton;

namespace corvane {

class CommandLineToolSettings;
class DownloadedEmailsSettings;
class LaunchStatus;
class LoginItemController;
class UpdateSettings;

// The General settings: open at login, show in the tray, pause syncing, the command-line tool,
// updates and, under "Advanced", the downloaded emails. Rows whose service the state was not
// given (plain state tests) are left out.
class GeneralSettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit GeneralSettingsView(LaunchStatus& launchStatus, QWidget* parent = nullptr);
    ~GeneralSettingsView() override;

    LoginItemController* loginItem() const { return loginItem_.get(); }
    QCheckBox* openAtLogin() const { return openAtLogin_; }
    QLabel* loginError() const { return loginError_; }
    QCheckBox* showInTray() const { return showInTray_; }
    QCheckBox* pauseSyncing() const { return pauseSyncing_; }
    CommandLineToolSettings* commandLineTool() const { return commandLineTool_; }
    UpdateSettings* updates() const { return updates_; }
    QToolButton* advanced() const { return advanced_; }
    DownloadedEmailsSettings* downloadedEmails() const { return downloadedEmails_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* addSection();
    void showLoginItem();

    LaunchStatus& launchStatus_;
    std::unique_ptr<LoginItemController> loginItem_;
    QWidget* sections_;
    QCheckBox* openAtLogin_ = nullptr;
    QLabel* loginError_ = nullptr;
    QCheckBox* showInTray_;
    QCheckBox* pauseSyncing_;
    CommandLineToolSettings* commandLineTool_;
    UpdateSettings* updates_ = nullptr;
    QToolButton* advanced_;
    DownloadedEmailsSettings* downloadedEmails_;
};

} // namespace corvane
