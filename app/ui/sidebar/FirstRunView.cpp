#include "app/ui/sidebar/FirstRunView.h"

#include "app/state/LaunchStatus.h"
#include "app/ui/kit/BusySpinner.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/PaletteFollower.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/sidebar/ViewKit.h"
#include "core/notify/AppNotification.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A step's round mark: green behind the check once done, else a faint fill behind its number,
// painted from the palette at paint time.
class StepBadge final : public QLabel {
public:
    StepBadge(bool done, QWidget* parent) : QLabel(parent), done_(done) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(done_ ? QColor(0x34, 0xc7, 0x59) : Design::quaternaryFill(palette()));
        painter.drawEllipse(QRectF(rect()));
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    bool done_;
};

QToolButton* iconButton(const QString& icon, const QString& help, const std::function<void()>& action,
                        QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(themeIcon(icon));
    button->setAutoRaise(true);
    button->setFixedSize(24, 24);
    button->setToolTip(help);
    button->setAccessibleName(help);
    QObject::connect(button, &QToolButton::clicked, parent, [action] {
        if (action) {
            action();
        }
    });
    return button;
}

QPushButton* prominentButton(const QString& title, const QString& help, const std::function<void()>& action,
                             QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setDefault(true);
    button->setAutoDefault(true);
    button->setToolTip(plainToolTip(help));
    QObject::connect(button, &QPushButton::clicked, parent, [action] {
        if (action) {
            action();
        }
    });
    return button;
}

} // namespace

SetupStepCard::SetupStepCard(int number, QString title, std::optional<QString> detail, QString help,
                             SetupStepState state, QWidget* action, QWidget* content, QWidget* parent)
    : QWidget(parent), state_(state) {
    const bool pending = state == SetupStepState::pending;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto* header = new QWidget(this);
    header->setMinimumHeight(24);
    // The help may carry the client id as the user pasted it: never read as markup.
    header->setToolTip(plainToolTip(help));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(12);
    auto* icon = new StepBadge(state == SetupStepState::done, header);
    icon->setFixedSize(24, 24);
    icon->setAlignment(Qt::AlignCenter);
    if (state == SetupStepState::done) {
        showSymbol(icon, themeIcon("emblem-ok"), QSize(20, 20));
    } else {
        icon->setText(QString::number(number));
        QFont font = icon->font();
        font.setWeight(QFont::DemiBold);
        icon->setFont(font);
    }
    headerLayout->addWidget(icon);
    auto* titleLabel = new QLabel(header);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setText(title);
    QFont headline = titleLabel->font();
    headline.setBold(true);
    titleLabel->setFont(headline);
    headerLayout->addWidget(titleLabel);
    if (state == SetupStepState::done && detail) {
        auto* note = new QLabel(header);
        note->setTextFormat(Qt::PlainText);
        Design::useSecondaryText(note);
        note->setText(note->fontMetrics().elidedText(*detail, Qt::ElideMiddle, 260));
        note->setToolTip(plainToolTip(*detail));
        headerLayout->addWidget(note);
    }
    headerLayout->addStretch(1);
    if (action && !pending) {
        action->setParent(header);
        headerLayout->addWidget(action);
    } else if (action) {
        action->deleteLater();
    }
    layout->addWidget(header);
    if (content) {
        auto* contentBox = new QWidget(this);
        auto* contentLayout = new QVBoxLayout(contentBox);
        contentLayout->setContentsMargins(36, 0, 0, 0);
        content->setParent(contentBox);
        contentLayout->addWidget(content);
        layout->addWidget(contentBox);
    }
    if (pending) {
        setEnabled(false);
    }
    setAccessibleName(
        tr("Step %1, %2%3").arg(number).arg(title, state == SetupStepState::done ? tr(", done") : QString()));
}

void SetupStepCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(Design::quinaryFill(palette()));
    painter.setPen(QPen(Design::separator(palette()), 1));
    painter.drawRoundedRect(bounds, 10, 10);
    if (state_ == SetupStepState::current) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
}

FirstRunView::FirstRunView(LaunchStatus& state, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), state_(state), callbacks_(std::move(callbacks)) {
    setObjectName("firstRun");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Not a Tab stop of its own: it scrolls to whatever control inside takes the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 32, 24, 32);
    bodyLayout->setSpacing(24);
    auto* title = new QLabel(tr("Set up Corvane"), body);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    bodyLayout->addWidget(title);
    auto* cards = new QWidget(body);
    cards->setMaximumWidth(520);
    cards->setMinimumWidth(420);
    cardsLayout_ = new QVBoxLayout(cards);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(12);
    // Centred between stretches, not by alignment: an aligned item is given the height it needs
    // at its widest, then only its preferred width, which squeezed a message wrapped inside.
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(cards);
    centred->addStretch(1);
    bodyLayout->addLayout(centred);
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll);

    connectEach(state_.notifications(), {&Notifications::notificationsChanged}, this,
                &FirstRunView::scheduleRebuild);
    connectEach(state_.accounts(), {&Accounts::accountsChanged}, this, &FirstRunView::scheduleRebuild);
    connectEach(state_.signIn(), {&SignIn::oauthClientIdChanged, &SignIn::isAddingAccountChanged}, this,
                &FirstRunView::scheduleRebuild);
    rebuild();
}

FirstRunSteps FirstRunView::steps() const {
    return {.hasClient = state_.signIn().oauthClientId().has_value(),
            .hasAccounts = !state_.accounts().accounts().empty()};
}

void FirstRunView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    focusClientEditorIfShown();
}

void FirstRunView::focusClientEditorIfShown() {
    // Where setting up starts: a new client editor takes the focus once it is on screen.
    if (focusClientEditor_ && clientEditor_ && clientEditor_->isVisible()) {
        focusClientEditor_ = false;
        clientEditor_->setFocus(Qt::OtherFocusReason);
    }
}

void FirstRunView::scheduleRebuild() {
    rebuildSoon_.request();
}

void FirstRunView::rebuild() {
    // The client editor keeps what was typed into it while card 1 stays current.
    const bool clientStaysCurrent = steps().state(0) == SetupStepState::current;
    if (clientEditor_) {
        if (clientStaysCurrent) {
            clientEditor_->setParent(this);
        } else {
            clientEditor_->deleteLater();
            clientEditor_.clear();
        }
    }
    for (SetupStepCard*& card : cards_) {
        if (card) {
            card->deleteLater();
            card = nullptr;
        }
    }
    const FirstRunSteps steps = this->steps();
    QWidget* parent = cardsLayout_->parentWidget();

    // Card 1: the Google client.
    const SetupStepState clientState = steps.state(0);
    const QString clientHelp =
        state_.signIn().oauthClientId()
            ? tr("Desktop client %1").arg(QString::fromStdString(*state_.signIn().oauthClientId()))
            : tr("The OAuth client from your own Google Cloud project that Corvane signs in to "
                 "Gmail with");
    QWidget* clientAction =
        clientState == SetupStepState::done
            ? iconButton("document-edit", tr("Change the Google client"), callbacks_.changeClient, parent)
            : nullptr;
    if (clientAction) {
        clientAction->setObjectName("firstRunChangeClient");
    }
    QWidget* clientContent = nullptr;
    bool madeClientEditor = false;
    if (clientState == SetupStepState::current) {
        if (!clientEditor_ && callbacks_.makeClientEditor) {
            clientEditor_ = callbacks_.makeClientEditor(parent);
            clientEditor_->setObjectName("firstRunClientEditor");
            madeClientEditor = true;
        }
        clientContent = clientEditor_ ? clientEditor_.data()
                                      : prominentButton(tr("Set Up Google Client…"), clientHelp,
                                                        callbacks_.changeClient, parent);
    }
    cards_[0] = new SetupStepCard(1, tr("Google client"), std::nullopt, clientHelp, clientState, clientAction,
                                  clientContent, parent);
    if (clientEditor_) {
        clientEditor_->show();
    }
    if (madeClientEditor) {
        focusClientEditor_ = true;
        focusClientEditorIfShown();
    }

    // Card 2: connecting Gmail.
    const SetupStepState accountState = steps.state(1);
    const QString accountHelp =
        tr("Sign in with Google in your browser. Corvane only reads your mail: it never "
           "changes or sends any, and what it downloads stays on this computer.");
    QWidget* accountAction = nullptr;
    if (state_.signIn().isAddingAccount()) {
        auto* spinner = new BusySpinner(parent);
        spinner->setObjectName("firstRunSignInSpinner");
        spinner->setToolTip(tr("Continue in your browser"));
        accountAction = spinner;
    } else if (accountState == SetupStepState::current) {
        accountAction = prominentButton(tr("Sign In…"), accountHelp, callbacks_.addAccount, parent);
        accountAction->setObjectName("firstRunSignIn");
    } else if (accountState == SetupStepState::done) {
        accountAction =
            iconButton("list-add", tr("Add another Gmail account"), callbacks_.addAccount, parent);
        accountAction->setObjectName("firstRunAddAccount");
    }
    std::optional<QString> addresses;
    for (const AccountRecord& account : state_.accounts().accounts()) {
        addresses = addresses ? *addresses + ", " + QString::fromStdString(account.email)
                              : QString::fromStdString(account.email);
    }
    QWidget* accountContent = nullptr;
    for (const AppNotification& notification : state_.notifications().notifications()) {
        if (notification.id != "connect") {
            continue;
        }
        auto* failure = new QWidget(parent);
        auto* failureLayout = new QHBoxLayout(failure);
        failureLayout->setContentsMargins(0, 0, 0, 0);
        auto* mark = new QLabel(failure);
        showSymbol(mark, themeIcon("dialog-warning"), QSize(16, 16));
        mark->setAlignment(Qt::AlignTop);
        auto* text = new QLabel(failure);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setText(QString::fromStdString(
            notification.title + (notification.detail ? ": " + *notification.detail : std::string())));
        // Wrapped onto as many lines as it needs; never squeezed.
        text->setMinimumHeight(text->heightForWidth(380));
        failureLayout->addWidget(mark, 0, Qt::AlignTop);
        failureLayout->addWidget(text, 1);
        accountContent = failure;
        break;
    }
    cards_[1] = new SetupStepCard(2, tr("Connect Gmail"), addresses, accountHelp, accountState, accountAction,
                                  accountContent, parent);

    // Card 3: the first Smart Folder.
    const SetupStepState folderState = steps.state(2);
    const QString folderHelp =
        tr("Pick Gmail labels and a folder on this computer. Each email with those labels is "
           "saved there as a Markdown file and kept up to date.");
    QWidget* folderAction =
        folderState == SetupStepState::current
            ? prominentButton(tr("Create…"), tr("New Smart Folder"), callbacks_.newSmartFolder, parent)
            : nullptr;
    if (folderAction) {
        folderAction->setObjectName("firstRunCreate");
    }
    cards_[2] = new SetupStepCard(3, tr("First Smart Folder"), std::nullopt, folderHelp, folderState,
                                  folderAction, nullptr, parent);
    for (SetupStepCard* card : cards_) {
        cardsLayout_->addWidget(card);
    }
}

} // namespace corvane
