/*
 * Draws the Google OAuth client editor and passes what the user does to its model. Typing,
 * importing and saving call the model; the model answers with changed, and render() then copies
 * its whole state back into the fields, the Save button and the status line. Being shown makes the
 * model load the installed client, so the constructor's own render() may show a state that is
 * replaced soon after. Links are opened through the browser port of the launch status, and the
 * settings section at the end just places the editor in margins.
 */
#include "app/ui/settings/OAuthClientEditor.h"

#include "app/platform/UrlOpener.h"
#include "app/state/LaunchStatus.h"
#include "app/state/UserActionPorts.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/PaletteFollower.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

constexpr const char* setupGuide = "https://developers.google.com/identity/protocols/oauth2/native-app";

} // namespace

QString OAuthClientEditor::instructionsMarkdown() {
    return QStringLiteral(
               "Corvane signs in to Gmail through a client in your own Google Cloud project. In the Google "
               "Cloud "
               "console:\n\n"
               "1. Create a project and enable the Gmail API.\n"
               "2. In Google Auth Platform, choose Get started: any app name, your email, audience "
               "External.\n"
               "3. Under Audience, choose Publish app, so sign-ins don\u2019t expire after 7 days.\n"
               "4. Under Clients, create a \u201cDesktop app\u201d client and download its JSON.\n\n"
               "Import that file here. When you sign in, Google warns that it hasn\u2019t verified the app: "
               "it\u2019s "
               "your own, so choose Advanced \u2192 Go to\u2026.\n\n"
               "[Step-by-step guide](%1)")
        .arg(QLatin1String(setupGuide));
}

OAuthClientEditor::OAuthClientEditor(LaunchStatus& launchStatus, QWidget* parent)
    : QWidget(parent), launchStatus_(launchStatus), model_(launchStatus) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // Shared by the console link and the help text. The labels don't open links themselves, so
    // each click arrives here; with no browser port set, it does nothing.
    auto openLink = [this](const QString& link) {
        if (UrlOpener* browser = launchStatus_.actionRequests().userActionPorts().browser) {
            browser->open(QUrl(link));
        }
    };
    auto* credentials = new QLabel(this);
    credentials->setTextFormat(Qt::RichText);
    // The link's colour is the palette's when the text is read: read again after a change.
    followPalette(credentials, [credentials] {
        // QLabel ignores setText() with the text it already holds, so without clear() the link
        // would keep its old colour.
        credentials->clear();
        credentials->setText(
            QStringLiteral("<a href=\"%1\">%2 \u2197</a>")
                .arg(QLatin1String(OAuthClientEditorModel::credentialsPage), tr("Google Cloud Credentials")));
    });
    credentials->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    credentials->setToolTip(tr("Open the Google Cloud console, where you create the client"));
    connect(credentials, &QLabel::linkActivated, this, openLink);
    layout->addWidget(credentials);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(8);
    clientId_ = new QLineEdit(this);
    clientId_->setObjectName("oauthClientIdField");
    clientId_->setPlaceholderText(tr("Client ID"));
    clientId_->setAccessibleName(tr("Client ID"));
    clientId_->setToolTip(tr("Ends in .apps.googleusercontent.com"));
    clientSecret_ = new QLineEdit(this);
    clientSecret_->setObjectName("oauthClientSecretField");
    clientSecret_->setPlaceholderText(tr("Client secret"));
    clientSecret_->setAccessibleName(tr("Client secret"));
    clientSecret_->setEchoMode(QLineEdit::Password);
    fields->addWidget(clientId_);
    fields->addWidget(clientSecret_);
    // The focus given to the editor goes to its first field.
    setFocusProxy(clientId_);
    layout->addLayout(fields);

    auto* status = new QHBoxLayout;
    status->setSpacing(4);
    statusIcon_ = new QLabel(this);
    statusIcon_->setObjectName("statusIcon");
    statusText_ = new QLabel(this);
    statusText_->setTextFormat(Qt::PlainText);
    statusText_->setWordWrap(true);
    QFont caption = statusText_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    statusText_->setFont(caption);
    status->addWidget(statusIcon_, 0, Qt::AlignTop);
    status->addWidget(statusText_, 1);
    layout->addLayout(status);

    auto* buttons = new QHBoxLayout;
    auto* import = new QPushButton(tr("Import JSON\u2026"), this);
    import->setObjectName("oauthImportJsonButton");
    import->setToolTip(tr("Import the client_secret JSON file the Google Cloud console downloads"));
    help_ = new QToolButton(this);
    help_->setText(QStringLiteral("?"));
    help_->setAccessibleName(tr("Help"));
    help_->setToolTip(tr("How to get a client"));
    help_->setCheckable(true);
    save_ = new QPushButton(tr("Save"), this);
    save_->setObjectName("oauthSaveButton");
    save_->setDefault(true);
    save_->setToolTip(tr("Use this Google OAuth client"));
    buttons->addWidget(import);
    buttons->addWidget(help_);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    // A popup is a window of its own, so it can reach beyond the settings window and is placed in
    // global coordinates. The editor is still its parent and deletes it.
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* popoverLayout = new QVBoxLayout(popover);
    popoverLayout->setContentsMargins(16, 16, 16, 16);
    auto* guide = new QLabel(popover);
    guide->setTextFormat(Qt::MarkdownText);
    guide->setText(instructionsMarkdown());
    guide->setWordWrap(true);
    // A wrapped label has no single natural size. Fixing the width settles the line breaks, and
    // with them the height that adjustSize() finds in setInstructionsShown().
    guide->setFixedWidth(320);
    guide->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(guide, &QLabel::linkActivated, this, openLink);
    popoverLayout->addWidget(guide);
    instructions_ = popover;

    // textEdited reports the user's typing but not setText(). render() can therefore fill the
    // fields without the text returning to the model as an edit, which would clear errors and make
    // a running load leave the fields alone.
    connect(clientId_, &QLineEdit::textEdited, this,
            [this](const QString& value) { model_.setClientId(value.toStdString()); });
    connect(clientSecret_, &QLineEdit::textEdited, this,
            [this](const QString& value) { model_.setClientSecret(value.toStdString()); });
    connect(import, &QPushButton::clicked, this, [this] { model_.importClientFile(); });
    connect(save_, &QPushButton::clicked, this, [this] { model_.save(); });
    connect(help_, &QToolButton::toggled, this, [this](bool shown) { setInstructionsShown(shown); });
    connect(&model_, &OAuthClientEditorModel::changed, this, &OAuthClientEditor::render);
    render();
}

void OAuthClientEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and don't start a load. The returned task isn't awaited: the coroutine runs on by
    // itself and reports through changed.
    if (!event->spontaneous()) {
        model_.loadInstalledClient();
    }
}

// Serves both the help button and direct callers. For a direct call, setChecked() at the end emits
// toggled, which enters here a second time; that call finds the button already in the right state,
// so it goes no further.
void OAuthClientEditor::setInstructionsShown(bool shown) {
    if (shown) {
        // The size has to be settled before the move, since centring uses the popover's width.
        instructions_->adjustSize();
        // The point is the middle of the button's lower edge. With a 24 px wide button at global x
        // 500 it is x 512, and a popover 360 px wide then starts at 512 - 180 = 332.
        const QPoint below = help_->mapToGlobal(QPoint(help_->width() / 2, help_->height()));
        instructions_->move(below.x() - instructions_->width() / 2, below.y());
        instructions_->show();
    } else {
        instructions_->hide();
    }
    help_->setChecked(shown);
}

void OAuthClientEditor::render() {
    // This runs after every keystroke, when field and model already agree. Setting the text
    // regardless would move the cursor to the end and drop the undo history, so only a real
    // difference, as after a load or an import, is written.
    if (clientId_->text() != text(model_.clientId())) {
        clientId_->setText(text(model_.clientId()));
    }
    if (clientSecret_->text() != text(model_.clientSecret())) {
        clientSecret_->setText(text(model_.clientSecret()));
    }
    // Disables the whole editor, with its links and buttons, until the model reports that it can
    // be used.
    setEnabled(model_.isEnabled());
    save_->setEnabled(model_.canSave());

    QPalette palette = statusText_->palette();
    // The secondary colour is the default for every status and is set anew each time, so the red
    // of an earlier error doesn't linger. Cases that need another colour override it below.
    palette.setColor(QPalette::WindowText, Design::secondaryText(this->palette()));
    QIcon icon;
    QString message;
    switch (model_.status()) {
    case OAuthClientEditorModel::Status::none:
        break;
    case OAuthClientEditorModel::Status::error:
        // The dereference relies on status() returning error only while a message is set.
        message = text(*model_.errorMessage());
        palette.setColor(QPalette::WindowText, Qt::red);
        break;
    case OAuthClientEditorModel::Status::signsOutAccounts:
        icon = QIcon::fromTheme("dialog-warning", style()->standardIcon(QStyle::SP_MessageBoxWarning));
        message = tr("Saving signs out all accounts");
        palette.setColor(QPalette::WindowText, this->palette().color(QPalette::WindowText));
        break;
    case OAuthClientEditorModel::Status::unsavedChanges:
        icon = Design::dotIcon(Design::orange(this->palette()));
        message = tr("Unsaved changes");
        break;
    case OAuthClientEditorModel::Status::saved:
        icon = QIcon::fromTheme("emblem-ok", style()->standardIcon(QStyle::SP_DialogApplyButton));
        message = tr("Saved");
        break;
    }
    statusText_->setPalette(palette);
    statusText_->setText(message);
    // One text line high, so the icon, aligned to the top, sits beside the first line when the
    // message wraps.
    const int size = statusText_->fontMetrics().height();
    statusIcon_->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(size, size));
    // Without an icon, as for an error, the label is hidden so that the message starts at the left
    // edge.
    statusIcon_->setVisible(!icon.isNull());
}

GoogleOAuthSettingsView::GoogleOAuthSettingsView(LaunchStatus& launchStatus, QWidget* parent)
    : QWidget(parent) {
    setObjectName("Google OAuth");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    editor_ = new OAuthClientEditor(launchStatus, this);
    layout->addWidget(editor_);
    layout->addStretch(1);
}

} // namespace corvane
