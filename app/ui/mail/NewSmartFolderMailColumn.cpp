#include "app/ui/mail/NewSmartFolderMailColumn.h"

#include "app/ui/kit/MailPlaceholder.h"
#include "app/ui/mail/MailColumnEditor.h"
#include "app/ui/mail/RulePreviewColumn.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

NewSmartFolderMailColumn::NewSmartFolderMailColumn(MailColumnEditor& editor, RulePreviewSource* source,
                                                   RulePreviewPause* pause,
                                                   RulePreviewColumn::AccountEmail accountEmail,
                                                   QWidget* parent)
    : QWidget(parent), editor_(editor), source_(source), pause_(pause),
      accountEmail_(std::move(accountEmail)), body_(new QStackedWidget(this)) {
    setObjectName("newSmartFolderMailColumn");
    setMinimumWidth(340);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body_);
    placeholder_ = new MailPlaceholder(
        QStringLiteral("mail-unread"), tr("No Mail Yet"),
        tr("Add a label to the filters to see the mail this Smart Folder will hold."), std::nullopt, body_);
    body_->addWidget(placeholder_);
    connect(&editor_, &MailColumnEditor::changed, this, &NewSmartFolderMailColumn::refresh);
    refresh();
}

void NewSmartFolderMailColumn::refresh() {
    const bool previewing = source_ && pause_ && RulePreviewController::hasLabel(editor_.form().savedRule());
    if (!previewing) {
        if (preview_) {
            body_->removeWidget(preview_);
            preview_->deleteLater();
            preview_ = nullptr;
        }
        body_->setCurrentWidget(placeholder_);
        return;
    }
    if (!preview_) {
        preview_ = new RulePreviewColumn(editor_, *source_, *pause_, accountEmail_, body_);
        body_->addWidget(preview_);
    }
    body_->setCurrentWidget(preview_);
}

} // namespace corvane
