#include "app/ui/kit/MailPlaceholder.h"

#include "app/ui/kit/Design.h"
#include "app/ui/kit/MailPalette.h"
#include "app/ui/kit/PaletteFollower.h"
#include "app/ui/kit/ThemeIcon.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

MailPlaceholder::MailPlaceholder(const QString& iconName, const QString& title, const QString& description,
                                 std::optional<Button> button, QWidget* parent)
    : QScrollArea(parent) {
    // Not a Tab stop of its own: it scrolls to whatever control inside takes the focus.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    auto* content = new QWidget(this);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(8);
    stack->addStretch(1);

    auto* symbol = new QLabel(content);
    showSymbol(symbol, themeIcon(iconName), QSize(40, 40));
    symbol->setAlignment(Qt::AlignCenter);
    stack->addWidget(symbol);

    title_ = new QLabel(title, content);
    title_->setTextFormat(Qt::PlainText);
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    title_->setAlignment(Qt::AlignCenter);
    stack->addWidget(title_);

    description_ = new QLabel(description, content);
    description_->setTextFormat(Qt::PlainText);
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignCenter);
    Design::useSecondaryText(description_);
    stack->addWidget(description_);

    if (button) {
        button_ = new QPushButton(button->text, content);
        button_->setToolTip(button->help);
        QObject::connect(button_, &QPushButton::clicked, button_, button->action);
        stack->addWidget(button_, 0, Qt::AlignCenter);
    }
    stack->addStretch(1);
    setWidget(content);
}

void MailPlaceholder::limitDescriptionTo(int lines) {
    // Drawn from the top, so the cut falls under the last whole line.
    description_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    description_->setMaximumHeight(description_->fontMetrics().lineSpacing() * lines);
}

QString MailPlaceholder::title() const {
    return title_->text();
}

QString MailPlaceholder::description() const {
    return description_->text();
}

} // namespace corvane
