#pragma once

#include "app/ui/kit/ElidedLabel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QScrollArea;
#include <QUndoGroup>

namespace corvane {

class BusySpinner;
class FolderIcons;
class LaunchStatus;
class LocationSection;
class OutputSection;
class PostProcessingSection;
class RuleSection;
class SmartFolderEditorModel;

// The editor column of the main window: the title, the toolbar (Edit; Cancel and Create or
// Save) and the rule, location, output and post-processing sections of one editor model. The
// root view shows it and hands it another model with `setEditor`; the model outlives it.
class SmartFolderEditorColumn final : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const std::string& id)> onCreated; // new Smart Folders only
        std::function<void()> onCancelNew;
    };

    SmartFolderEditorColumn(LaunchStatus& launchStatus, QUndoGroup* undo, FolderIcons& icons,
                            QWidget* parent = nullptr);
    ~SmartFolderEditorColumn() override;

    void setEditor(SmartFolderEditorModel* model, Callbacks callbacks = {});
    SmartFolderEditorModel* editor() const { return model_; }

    ElidedLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    BusySpinner* busySpinner() const { return busy_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    RuleSection* ruleSection() const { return rule_; }
    LocationSection* locationSection() const { return location_; }
    OutputSection* outputSection() const { return output_; }
    PostProcessingSection* postProcessingSection() const { return post_; }

    // Create or Save, as the button and Ctrl+S do.
    void saveNow();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildSections();
    void sync();
    void refreshLabels();
    // One line in the space beside the buttons; a name that does not fit ends in "…".
    void showTitle();
    // The first of the sections' controls Tab reaches.
    void focusFirstField();
    QLabel* sectionHeader(const QString& title, const QString& help);

    LaunchStatus& launchStatus_;
    QPointer<QUndoGroup> undo_;
    FolderIcons& icons_;
    QPointer<SmartFolderEditorModel> model_;
    Callbacks callbacks_;
    std::uint64_t refreshGeneration_ = 0;
    bool wasEditing_ = false;

    ElidedLabel* title_;
    QString fullTitle_;
    QLabel* subtitle_;
    BusySpinner* busy_;
    QPushButton* edit_;
    QPushButton* cancel_;
    QPushButton* save_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    RuleSection* rule_ = nullptr;
    LocationSection* location_ = nullptr;
    OutputSection* output_ = nullptr;
    PostProcessingSection* post_ = nullptr;
    std::vector<QMetaObject::Connection> modelConnections_;
};

} // namespace corvane
