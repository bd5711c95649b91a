#pragma once

#include "app/ui/settings/OAuthClientEditorModel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace corvane {

// The Google OAuth client editor: client id and masked secret, a status line, import, help and
// save. Thin over its model; the first-run screen can show it too.
class OAuthClientEditor final : public QWidget {
    Q_OBJECT

public:
    explicit OAuthClientEditor(LaunchStatus& launchStatus, QWidget* parent = nullptr);

    OAuthClientEditorModel& model() { return model_; }
    QLineEdit* clientIdField() const { return clientId_; }
    QLineEdit* clientSecretField() const { return clientSecret_; }
    QPushButton* saveButton() const { return save_; }
    QLabel* statusLabel() const { return statusText_; }
    // The help popover, shown or hidden.
    void setInstructionsShown(bool shown);
    QWidget* instructions() const { return instructions_; }

    static QString instructionsMarkdown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();

    LaunchStatus& launchStatus_;
    OAuthClientEditorModel model_;
    QLineEdit* clientId_;
    QLineEdit* clientSecret_;
    QLabel* statusIcon_;
    QLabel* statusText_;
    QPushButton* save_;
    QToolButton* help_;
    QWidget* instructions_;
};

// The "Google OAuth" settings section: the editor with 24 px margins, at the top.
class GoogleOAuthSettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit GoogleOAuthSettingsView(LaunchStatus& launchStatus, QWidget* parent = nullptr);

    OAuthClientEditor* editor() const { return editor_; }

private:
    OAuthClientEditor* editor_;
};

} // namespace corvane
