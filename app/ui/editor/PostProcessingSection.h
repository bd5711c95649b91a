#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace corvane {

class SmartFolderEditorModel;

// The summary preset, "Summarise new mail", and the set-up row while the summariser script is
// not installed.
class PostProcessingSection final : public QWidget {
    Q_OBJECT
public:
    explicit PostProcessingSection(SmartFolderEditorModel& model, QWidget* parent = nullptr);

    void sync();

    QComboBox* presetPicker() const { return preset_; }
    QCheckBox* autoSwitch() const { return auto_; }
    QWidget* setUpRow() const { return setUp_; }

private:
    void fillPresets();

    SmartFolderEditorModel& model_;
    QWidget* editing_;
    QWidget* reading_;
    QComboBox* preset_;
    QCheckBox* auto_;
    QLabel* presetValue_;
    QLabel* autoLabel_;
    QLabel* autoValue_;
    QWidget* setUp_;
    QPushButton* setUpButton_;
};

} // namespace corvane
