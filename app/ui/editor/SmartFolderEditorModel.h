#pragma once

#include "app/actions/SmartFolderActions.h"
#include "app/ui/editor/LabelPickerModel.h"
#include "app/ui/rules/RuleEditing.h"

#ifndef Q_MOC_RUN
#include "core/model/Records.h"
#include "core/rules/RuleDraft.h"
#include "core/rules/SmartFolderForm.h"
#endif

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUndoGroup>
#include <QUndoStack>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class LaunchStatus;

// The editing state of one Smart Folder, stored or new: the form being edited and the form last
// saved, the rule as a tree, the editing and saving flags, the label picker, and the undo steps
// of rule edits. The editor column, its sections and the mail column observe and call it.
//
// Undo: each model keeps its own QUndoStack, which joins the window's QUndoGroup (the window's
// undo manager) on the first edit made there. A pushed step starts applied, so its first redo
// does nothing; a step undone or redone outside editing is dropped without effect.
class SmartFolderEditorModel final : public QObject {
    Q_OBJECT
public:
    // Runs the summariser script's installation; the model then rereads the script state.
    using ScriptInstaller = std::function<QCoro::Task<>()>;

    struct RuleState {
        RuleDraft draft;
        std::vector<RuleToken> tokens;
    };

    SmartFolderEditorModel(LaunchStatus& launchStatus, std::optional<MappingRecord> mapping,
                           std::vector<RuleToken> seedTokens = {}, QObject* parent = nullptr);
    ~SmartFolderEditorModel() override;

    const SmartFolderForm& form() const { return form_; }
    void setForm(SmartFolderForm form);
    // Changes fields of the form in place, then reports changes.
    template <class Edit> void editForm(Edit&& edit) {
        SmartFolderForm next = form_;
        edit(next);
        setForm(std::move(next));
    }
    const SmartFolderForm& saved() const { return saved_; }
    void setSaved(SmartFolderForm saved);

    // Told each flip of the has-changes state; set by the store for stored Smart Folders.
    std::function<void(bool)> onChangesChanged;
    bool reportedChanges() const { return reportedChanges_; }

    const std::optional<RuleDraft>& draft() const { return draft_; }
    bool isSaving() const { return isSaving_; }
    bool isEditing() const { return isEditing_; }
    const std::optional<Uuid>& openPickerRowId() const { return openPickerRowId_; }
    void setOpenPickerRowId(std::optional<Uuid> id);
    LabelPickerModel& picker() { return picker_; }
    const std::optional<MappingRecord>& mapping() const { return mapping_; }
    LaunchStatus& launchStatus() const { return launchStatus_; }
    QUndoStack& undoStack() { return undoStack_; }
    QUndoGroup* registeredUndoManager() const { return registeredUndoManager_; }

    bool isNew() const { return !mapping_; }
    std::vector<LabelRecord> allLabels() const;
    bool showsAccountNames() const;
    RuleEditorContext ruleEditorContext();

    // The rule as the editor binds it: the draft, or an empty Or group without one. A write
    // registers no undo step.
    RuleDraft boundDraft() const;
    void writeBoundDraft(const RuleDraft& draft);

    void reportChanges();
    void refreshPicker();
    void reload(const MappingRecord& record);
    // A newer stored version of the same Smart Folder, changed elsewhere.
    void update(const MappingRecord& record);
    // The rule editor's edit hook. `undoManager` is the window's undo group (none: no undo).
    void applyRuleEdit(const RuleDraft& draft, const std::optional<QString>& actionName,
                       QUndoGroup* undoManager);
    void applyDraft(const RuleDraft& draft, const std::vector<RuleToken>& tokens);
    void clearUndo(QUndoGroup* undoManager = nullptr);
    void startAgainWithLabels();
    void startEditing();
    void endEditing(const MappingRecord& record);
    void rename(const std::string& name);

    // Ends text editing in progress before a named rule edit; set by the widgets.
    void setTextEditingEnder(std::function<void()> ender) { endTextEditing_ = std::move(ender); }
    void setScriptInstaller(ScriptInstaller installer) { scriptInstaller_ = std::move(installer); }

    // Output folder, summaries and saving.
    bool canSave() const;
    // Starts the folder choice and returns at once.
    void chooseOutputFolder();
    QCoro::Task<> chooseOutputFolderNow();
    void setSummarization(std::optional<std::string> presetId, bool autoSummarize);
    // "Set Up…": runs the installer, which reports its own failures.
    void installSummarizerScript();
    // The settings the form saves as; none without the rule's first label among the accounts'.
    std::optional<SmartFolderSettings> settings() const;
    // The Smart Folder's id on success, nothing otherwise.
    QCoro::Task<std::optional<std::string>> save();

Q_SIGNALS:
    void formChanged();
    void savedChanged();
    void draftChanged();
    void isSavingChanged();
    void isEditingChanged();
    void openPickerRowIdChanged();

private:
    void setDraft(std::optional<RuleDraft> draft);
    void setEditing(bool editing);
    void setSaving(bool saving);
    void registerStep(QUndoGroup* undoManager, RuleState before, RuleState after, const QString& name);
    QCoro::Task<> installScriptRestoring(SmartFolderForm::SummaryState previous);

    LaunchStatus& launchStatus_;
    SmartFolderForm form_;
    SmartFolderForm saved_;
    bool reportedChanges_ = false;
    std::optional<RuleDraft> draft_;
    bool isSaving_ = false;
    bool isEditing_;
    std::optional<Uuid> openPickerRowId_;
    LabelPickerModel picker_;
    std::optional<MappingRecord> mapping_;
    std::optional<RuleState> preEmptySnapshot_;
    QPointer<QUndoGroup> registeredUndoManager_;
    QUndoStack undoStack_;
    std::function<void()> endTextEditing_;
    ScriptInstaller scriptInstaller_;
};

} // namespace corvane
