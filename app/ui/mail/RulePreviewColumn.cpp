#include "app/ui/mail/RulePreviewColumn.h"

#include "app/ui/mail/MailColumnEditor.h"

#include <QVBoxLayout>

namespace corvane {

QString rulePreviewCaption(bool isNew, const RulePreview& preview, const QLocale& locale) {
    const QString lead =
        isNew ? QStringLiteral("The filters find") : QStringLiteral("The edited filters find");
    return QStringLiteral("%1 %2%3 conversation%4 in Gmail")
        .arg(lead, preview.isEstimate ? QStringLiteral("about ") : QString(),
             locale.toString(qlonglong(preview.totalConversations)),
             preview.totalConversations == 1 ? QString() : QStringLiteral("s"));
}

RulePreviewColumn::RulePreviewColumn(MailColumnEditor& editor, RulePreviewSource& source,
                                     RulePreviewPause& pause, RulePreviewView::AccountColor accountColor,
                                     QWidget* parent)
    : QWidget(parent), editor_(editor), controller_(source, pause, [&editor] { return editor.allLabels(); }),
      view_(new RulePreviewView([this] { controller_.retry(); }, std::move(accountColor), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    connect(&controller_, &RulePreviewController::stateChanged, this, &RulePreviewColumn::redraw);
    connect(&editor_, &MailColumnEditor::changed, this, &RulePreviewColumn::follow);
    redraw();
    follow();
}

void RulePreviewColumn::follow() {
    controller_.setRule(editor_.form().savedRule());
}

void RulePreviewColumn::redraw() {
    const auto& state = controller_.state();
    const QString caption = state.kind == RulePreviewState::Kind::loaded
                                ? rulePreviewCaption(editor_.isNew(), state.preview, QLocale())
                                : QString();
    view_->show(state, caption, editor_.showsAccountNames());
}

} // namespace corvane
