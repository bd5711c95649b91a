#pragma once

#include "app/ui/mail/MailColumnEditor.h"

#include <QPointer>

namespace corvane {

class SmartFolderEditorModel;

// Lets a mail column follow the editor model it shares with the editor column. The model may
// go first (its Smart Folder was removed): the link then reads as an empty, unchanged form.
class EditorMailColumnLink final : public MailColumnEditor {
    Q_OBJECT

public:
    explicit EditorMailColumnLink(SmartFolderEditorModel& model, QObject* parent = nullptr);

    const SmartFolderForm& form() const override;
    const SmartFolderForm& saved() const override;
    bool isNew() const override;
    std::vector<LabelRecord> allLabels() const override;
    bool showsAccountNames() const override;
    void update(const MappingRecord& mapping) override;

private:
    QPointer<SmartFolderEditorModel> model_;
};

} // namespace corvane
