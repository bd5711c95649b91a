#pragma once

#include "core/model/Records.h"

#include <QScrollArea>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSlider;
class QToolButton;

namespace corvane {

class LaunchStatus;

// The editor of one summary preset. It keeps no copy: every control shows the stored preset
// of the same id, and every change saves the whole preset through the controller at once.
class SummarizePresetEditorView final : public QScrollArea {
    Q_OBJECT

public:
    SummarizePresetEditorView(LaunchStatus& launchStatus, SummarizePresetRecord preset,
                              QWidget* parent = nullptr);

    // Edits another preset; the "Advanced" group keeps its state.
    void setPreset(SummarizePresetRecord preset);
    const std::string& presetId() const { return preset_.id; }
    // Collapses "Advanced", as when the editor comes into view.
    void collapseAdvanced();

    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* promptEditor() const { return prompt_; }
    QLineEdit* commandField() const { return command_; }
    QToolButton* advanced() const { return advanced_; }
    QSlider* batchSlider() const { return batchSlider_; }
    QSlider* overlapSlider() const { return overlapSlider_; }
    QLabel* batchValue() const { return batchValue_; }
    QLabel* overlapValue() const { return overlapValue_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitContentHeight();
    // The stored preset of this id, or the one given while none is stored.
    SummarizePresetRecord live() const;
    void refresh();
    void save(const std::function<void(SummarizePresetRecord&)>& change);

    LaunchStatus& launchStatus_;
    SummarizePresetRecord preset_;
    bool refreshing_ = false;
    QLineEdit* name_;
    QPlainTextEdit* prompt_;
    QLineEdit* command_;
    QToolButton* advanced_;
    QWidget* advancedContent_;
    QSlider* batchSlider_;
    QLabel* batchValue_;
    QSlider* overlapSlider_;
    QLabel* overlapValue_;
};

} // namespace corvane
