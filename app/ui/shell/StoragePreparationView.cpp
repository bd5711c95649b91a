#include "app/ui/shell/StoragePreparationView.h"

#include "app/ui/kit/Design.h"
#include "app/ui/kit/PaletteFollower.h"
#include "app/ui/kit/ThemeIcon.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

StoragePreparationView::StoragePreparationView(std::function<void()> retry, QWidget* parent)
    : QWidget(parent), retry_(std::move(retry)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    failure_ = new QWidget(this);
    // Long messages wrap within this width, centred line by line.
    failure_->setFixedWidth(420);
    auto* stack = new QVBoxLayout(failure_);
    stack->setSpacing(12);
    stack->setContentsMargins(0, 0, 0, 0);

    auto* headline = new QWidget(failure_);
    auto* headlineRow = new QHBoxLayout(headline);
    headlineRow->setContentsMargins(0, 0, 0, 0);
    auto* symbol = new QLabel(headline);
    const int symbolSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    showSymbol(symbol, themeIcon("dialog-warning", style()->standardIcon(QStyle::SP_MessageBoxWarning)),
               QSize(symbolSize, symbolSize));
    auto* title = new QLabel(tr("Corvane couldn’t open its data"), headline);
    QFont headlineFont = title->font();
    headlineFont.setBold(true);
    title->setFont(headlineFont);
    headlineRow->addStretch();
    headlineRow->addWidget(symbol);
    headlineRow->addWidget(title);
    headlineRow->addStretch();

    message_ = new QLabel(failure_);
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignHCenter);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Design::useSecondaryText(message_);

    retryButton_ = new QPushButton(tr("Retry"), failure_);
    retryButton_->setDefault(true);
    retryButton_->setAutoDefault(true);
    retryButton_->setToolTip(tr("Try preparing Corvane’s storage again"));
    connect(retryButton_, &QPushButton::clicked, this, [this] { retry_(); });

    stack->addWidget(headline, 0, Qt::AlignHCenter);
    stack->addWidget(message_);
    stack->addWidget(retryButton_, 0, Qt::AlignHCenter);

    outer->addStretch();
    outer->addWidget(failure_, 0, Qt::AlignCenter);
    outer->addStretch();
    setPhase(StoragePhase::preparing());
}

void StoragePreparationView::setPhase(const StoragePhase& phase) {
    failure_->setVisible(phase.isFailed());
    message_->setText(QString::fromStdString(phase.message));
    // The centred pane takes its size hint, which knows nothing of wrapping: give the lines room.
    message_->setMinimumHeight(std::max(0, message_->heightForWidth(failure_->width())));
    if (phase.isFailed()) {
        retryButton_->setFocus();
    }
}

} // namespace corvane
