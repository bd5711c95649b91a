#pragma once

#include "app/ui/settings/SummarizePresetSelection.h"

#include <QWidget>

class QFrame;
class QLabel;
class QListWidget;
class QStackedWidget;
class QToolButton;

namespace corvane {

class LaunchStatus;
class SummarizePresetEditorView;
class SummarizerScriptStatusView;

// The Summarisation section of the settings: the script's status row when it needs attention,
// the preset list beside the selected preset's editor, and what summarising sends where.
class SummarizationSettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit SummarizationSettingsView(LaunchStatus& launchStatus, QWidget* parent = nullptr);

    const std::optional<std::string>& selectedPresetId() const { return selection_.id(); }
    SummarizerScriptStatusView* scriptStatus() const { return scriptStatus_; }
    QListWidget* presetList() const { return list_; }
    QToolButton* addButton() const { return add_; }
    QToolButton* removeButton() const { return remove_; }
    // The editor, while a preset is selected; else the placeholder shows.
    SummarizePresetEditorView* editor() const;
    QWidget* placeholder() const { return placeholder_; }

private:
    void presetsChanged();
    void rebuild();

    LaunchStatus& launchStatus_;
    SummarizePresetSelection selection_;
    bool rebuilding_ = false;
    SummarizerScriptStatusView* scriptStatus_;
    QFrame* scriptDivider_;
    QListWidget* list_;
    QToolButton* add_;
    QToolButton* remove_;
    QStackedWidget* pane_;
    QWidget* placeholder_;
    SummarizePresetEditorView* editor_ = nullptr;
};

} // namespace corvane
