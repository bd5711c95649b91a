#include "app/ui/mail/RulePreviewColumn.h"

#include "app/ui/mail/MailColumnEditor.h"

#include <QVBoxLayout>

namespace corvane {

QString rulePreviewCaption(bool isNew, const RulePreview& preview, const QLocale& locale) {
    const QString lead = isNew ? QObject::tr("The filters find") : QObject::tr("The edited filters find");
    return QStringLiteral("%1 %2%3 conversation%4 in Gmail")
        .arg(lead, preview.isEstimate ? QStringLiteral("about ") : QString(),
             locale.toString(qlonglong(preview.totalConversations)),
             preview.totalConversations == 1 ? QString() : QStringLiteral("s"));
}

RulePreviewColumn::RulePreviewColumn(MailColumnEditor& editor, RulePreviewSource& source,
                                     RulePreviewPause& pause, AccountEmail accountEmail, QWidget* parent)
    : QWidget(parent), editor_(editor), accountEmail_(std::move(accountEmail)),
      controller_(source, pause, [&editor] { return editor.allLabels(); }), view_(new RulePreviewView(this)) {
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
    const auto* loaded = std::get_if<RulePreviewState::Loaded>(&state.value);
    view_->showState({state,
                      loaded ? rulePreviewCaption(editor_.isNew(), loaded->preview, QLocale()) : QString(),
                      editor_.showsAccountNames(), accountEmail_, [this] { controller_.retry(); }});
}

} // namespace corvane
