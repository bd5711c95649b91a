/*
 * Offers one button that installs or removes the command, with captions for the state and the last
 * error. A click passes the request to installer_, and showState redraws the widgets whenever the
 * installer signals a change. The constructor calls showState once at its end, when all the
 * widgets it writes to exist.
 */
#include "app/ui/settings/CommandLineToolSettings.h"

#include "app/ui/settings/SettingsText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

CommandLineToolSettings::CommandLineToolSettings(CommandLineToolPlaces places, QWidget* parent)
    : QWidget(parent), installer_(std::move(places)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Command line tool"), this));
    row->addStretch();
    button_ = new QPushButton(this);
    button_->setObjectName("commandLineTool");
    connect(button_, &QPushButton::clicked, this, [this] {
        if (installer_.state() == CommandLineToolLink::State::installed) {
            installer_.remove();
        } else {
            installer_.install();
        }
    });
    row->addWidget(button_);
    layout->addLayout(row);
    status_ = makeCaption({}, this);
    status_->setObjectName("commandLineToolStatus");
    layout->addWidget(status_);
    error_ = makeErrorCaption(this);
    error_->setObjectName("commandLineToolError");
    layout->addWidget(error_);
    connect(&installer_, &CommandLineToolInstaller::changed, this, &CommandLineToolSettings::showState);
    showState();
}

// Nothing is redrawn here directly; a new state reaches the widgets through the installer's
// changed signal.
void CommandLineToolSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    installer_.refreshState();
}

void CommandLineToolSettings::showState() {
    const auto state = installer_.state();
    if (state == CommandLineToolLink::State::installed) {
        button_->setText(tr("Remove"));
        button_->setToolTip(tr("Remove the corvane command from your PATH"));
        button_->setEnabled(true);
    } else {
        button_->setText(tr("Install"));
        button_->setToolTip(tr("Install the corvane command, to use Corvane from a terminal"));
        // Any state other than installed reads "Install", but the button can be pressed only in
        // notInstalled; otherwise it stays disabled beside the status text.
        button_->setEnabled(state == CommandLineToolLink::State::notInstalled);
    }
    status_->setText(qtText(statusText(state)));
    error_->setText(qtText(installer_.errorMessage().value_or("")));
    // Without an error the caption is hidden, so it takes no room in the layout.
    error_->setVisible(installer_.errorMessage().has_value());
}

} // namespace corvane
