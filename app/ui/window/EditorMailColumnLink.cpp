#include "app/ui/window/EditorMailColumnLink.h"

#include "app/ui/editor/SmartFolderEditorModel.h"

namespace corvane {

namespace {
const SmartFolderForm& emptyForm() {
    static const SmartFolderForm form;
    return form;
}
} // namespace

EditorMailColumnLink::EditorMailColumnLink(SmartFolderEditorModel& model, QObject* parent)
    : MailColumnEditor(parent), model_(&model) {
    connect(&model, &SmartFolderEditorModel::formChanged, this, &MailColumnEditor::changed);
    connect(&model, &SmartFolderEditorModel::savedChanged, this, &MailColumnEditor::changed);
}

const SmartFolderForm& EditorMailColumnLink::form() const {
    return model_ ? model_->form() : emptyForm();
}

const SmartFolderForm& EditorMailColumnLink::saved() const {
    return model_ ? model_->saved() : emptyForm();
}

bool EditorMailColumnLink::isNew() const {
    return model_ && model_->isNew();
}

std::vector<LabelRecord> EditorMailColumnLink::allLabels() const {
    return model_ ? model_->allLabels() : std::vector<LabelRecord>{};
}

bool EditorMailColumnLink::showsAccountNames() const {
    return model_ && model_->showsAccountNames();
}

void EditorMailColumnLink::update(const MappingRecord& mapping) {
    if (model_) {
        model_->update(mapping);
    }
}

} // namespace corvane
