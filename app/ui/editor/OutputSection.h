#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace corvane {

class SmartFolderEditorModel;

// What is written for each email: format, attachments, the original .eml. Switches while
// editing, labelled values otherwise.
class OutputSection final : public QWidget {
    Q_OBJECT
public:
    explicit OutputSection(SmartFolderEditorModel& model, QWidget* parent = nullptr);

    void sync();

    QComboBox* formatPicker() const { return format_; }
    QCheckBox* attachmentsSwitch() const { return attachments_; }
    QLineEdit* typesField() const { return types_; }
    QCheckBox* inlineImagesSwitch() const { return inlineImages_; }
    QCheckBox* emlSwitch() const { return eml_; }

private:
    SmartFolderEditorModel& model_;
    QWidget* editing_;
    QWidget* reading_;
    QComboBox* format_;
    QCheckBox* attachments_;
    QWidget* typesRow_;
    QLineEdit* types_;
    QCheckBox* inlineImages_;
    QCheckBox* eml_;
    QLabel* formatValue_;
    QLabel* attachmentsValue_;
    QLabel* emlValue_;
};

} // namespace corvane
