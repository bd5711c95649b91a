#pragma once

#include "app/ui/mail/RulePreviewColumn.h"

#include <QWidget>

class QStackedWidget;

namespace corvane {

class MailColumnEditor;
class MailPlaceholder;

// The right-hand column while a new Smart Folder is composed: the rule preview once the rule
// names a label, else a hint to add one. No banner, list or menu.
class NewSmartFolderMailColumn final : public QWidget {
    Q_OBJECT

public:
    // Without a source or pause the preview is never shown.
    NewSmartFolderMailColumn(MailColumnEditor& editor, RulePreviewSource* source, RulePreviewPause* pause,
                             RulePreviewColumn::AccountEmail accountEmail, QWidget* parent = nullptr);

    bool showsPreview() const { return preview_ != nullptr; }
    RulePreviewColumn* preview() const { return preview_; }
    MailPlaceholder* placeholder() const { return placeholder_; }

private:
    void refresh();

    MailColumnEditor& editor_;
    RulePreviewSource* source_;
    RulePreviewPause* pause_;
    RulePreviewColumn::AccountEmail accountEmail_;
    QStackedWidget* body_;
    MailPlaceholder* placeholder_;
    RulePreviewColumn* preview_ = nullptr;
};

} // namespace corvane
