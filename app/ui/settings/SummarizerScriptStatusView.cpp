#include "app/ui/settings/SummarizerScriptStatusView.h"

#include "app/state/LaunchStatus.h"
#include "app/state/SummarizationController.h"
#include "app/ui/kit/PaletteFollower.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/settings/SettingsText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace corvane {

SummarizerScriptStatusView::SummarizerScriptStatusView(LaunchStatus& launchStatus, QWidget* parent)
    : QWidget(parent), launchStatus_(launchStatus) {
    setObjectName("scriptStatus");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize);
    showSymbol(icon, themeIcon("dialog-warning", style()->standardIcon(QStyle::SP_MessageBoxWarning)),
               QSize(side, side));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(this);
    texts->addWidget(title_);
    texts->addWidget(
        makeCaption(tr("Lets Corvane run the commands of your presets to summarise your mail. Click "
                       "Install in the panel that opens."),
                    this));
    row->addLayout(texts, 1);

    button_ = new QPushButton(this);
    row->addWidget(button_, 0, Qt::AlignTop);
    connect(button_, &QPushButton::clicked, this, [this] {
        // Not awaited: the panel is non-modal and the controller reports its own failures.
        launchStatus_.summarization().installScript();
    });
    connect(&launchStatus_.summaries(), &Summaries::summarizerScriptStateChanged, this,
            &SummarizerScriptStatusView::refresh);
    refresh();
}

void SummarizerScriptStatusView::refresh() {
    const bool outdated =
        launchStatus_.summaries().summarizerScriptState() == SummarizerScriptState::outdated;
    title_->setText(outdated ? tr("Summarising needs updating") : tr("Set up summarising"));
    button_->setText(outdated ? tr("Update\u2026") : tr("Set Up\u2026"));
    button_->setToolTip(outdated ? tr("Update Corvane\u2019s summarising script")
                                 : tr("Install Corvane\u2019s summarising script"));
}

} // namespace corvane
