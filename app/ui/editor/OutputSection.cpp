#include "app/ui/editor/OutputSection.h"

#include "app/ui/editor/EditorTexts.h"
#include "app/ui/editor/EditorWidgets.h"
#include "app/ui/editor/SmartFolderEditorModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace corvane {

OutputSection::OutputSection(SmartFolderEditorModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    const auto faces = EditorWidgets::twoFaces(this);
    editing_ = faces.editing;
    reading_ = faces.reading;
    auto* form = faces.controls;
    format_ = new QComboBox(editing_);
    format_->setObjectName("outputFormatPicker");
    for (const auto format : EditorTexts::offeredFormats()) {
        format_->addItem(EditorTexts::formatName(format), static_cast<int>(format));
    }
    format_->setToolTip(EditorTexts::formatHelp());
    form->addRow(tr("Format"), format_);
    attachments_ = new QCheckBox(tr("Save attachments"), editing_);
    attachments_->setObjectName("outputAttachmentsSwitch");
    attachments_->setToolTip(tr("Save each email’s attachments as files beside it"));
    form->addRow(attachments_);
    types_ = new QLineEdit(editing_);
    types_->setObjectName("outputAttachmentTypesField");
    types_->setPlaceholderText(tr("All types"));
    types_->setToolTip(tr("Only attachments of these types, such as pdf, docx, xlsx. Empty for all."));
    form->addRow(tr("Only these types"), types_);
    typesRow_ = form->labelForField(types_);
    inlineImages_ = new QCheckBox(tr("Include inline images"), editing_);
    inlineImages_->setObjectName("outputInlineImagesSwitch");
    inlineImages_->setToolTip(tr("Also save images inside emails, such as logos and signatures"));
    form->addRow(inlineImages_);
    eml_ = new QCheckBox(tr("Save original .eml"), editing_);
    eml_->setObjectName("outputEmlSwitch");
    eml_->setToolTip(tr("Also save each email exactly as received (.eml), for tools that need every header"));
    form->addRow(eml_);

    auto* values = faces.values;
    formatValue_ = EditorWidgets::valueLabel(reading_);
    formatValue_->setToolTip(EditorTexts::formatHelp());
    values->addRow(tr("Format"), formatValue_);
    attachmentsValue_ = EditorWidgets::valueLabel(reading_);
    attachmentsValue_->setToolTip(tr("Whether each email’s attachments are saved as files beside it"));
    values->addRow(tr("Attachments"), attachmentsValue_);
    emlValue_ = EditorWidgets::valueLabel(reading_);
    emlValue_->setToolTip(tr("Whether each email is also saved exactly as received (.eml)"));
    values->addRow(tr("Original .eml"), emlValue_);

    connect(format_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const auto format = static_cast<MessageFormat>(format_->itemData(index).toInt());
        model_.editForm([&](SmartFolderForm& f) { f.messageFormat = format; });
    });
    connect(attachments_, &QCheckBox::toggled, this,
            [this](bool on) { model_.editForm([&](SmartFolderForm& f) { f.extractAttachments = on; }); });
    connect(types_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.editForm([&](SmartFolderForm& f) { f.attachmentTypes = text.toStdString(); });
    });
    connect(inlineImages_, &QCheckBox::toggled, this,
            [this](bool on) { model_.editForm([&](SmartFolderForm& f) { f.excludeInlineImages = !on; }); });
    connect(eml_, &QCheckBox::toggled, this,
            [this](bool on) { model_.editForm([&](SmartFolderForm& f) { f.includeRawEml = on; }); });
    sync();
}

void OutputSection::sync() {
    const auto& form = model_.form();
    editing_->setVisible(model_.isEditing());
    reading_->setVisible(!model_.isEditing());
    EditorWidgets::setIndex(format_, format_->findData(static_cast<int>(form.messageFormat)));
    EditorWidgets::setChecked(attachments_, form.extractAttachments);
    EditorWidgets::setText(types_, QString::fromStdString(form.attachmentTypes));
    EditorWidgets::setChecked(inlineImages_, !form.excludeInlineImages);
    EditorWidgets::setChecked(eml_, form.includeRawEml);
    types_->setVisible(form.extractAttachments);
    if (typesRow_) {
        typesRow_->setVisible(form.extractAttachments);
    }
    inlineImages_->setVisible(form.extractAttachments);
    EditorWidgets::setText(formatValue_, EditorTexts::formatName(form.messageFormat));
    EditorWidgets::setText(attachmentsValue_, EditorTexts::attachmentsSummary(form));
    EditorWidgets::setText(emlValue_, form.includeRawEml ? tr("Saved") : tr("Not saved"));
}

} // namespace corvane
