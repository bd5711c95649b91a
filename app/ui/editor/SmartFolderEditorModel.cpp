#include "app/ui/editor/SmartFolderEditorModel.h"

#include "app/actions/FolderPanels.h"
#include "app/actions/SmartFolderActions.h"
#include "app/actions/UserActions.h"
#include "app/platform/Alerts.h"
#include "app/state/LaunchStatus.h"
#include "app/state/WorkerPool.h"
#include "app/ui/kit/LabelNames.h"
#include "core/model/MappingRule.h"
#include "core/text/UnicodeText.h"
#include "core/tree/OutputFolderUsability.h"
#include "core/tree/OutputFolderValidator.h"

#include <QUndoCommand>
#include <QUndoGroup>

#include <map>
#include <set>
#include <utility>

namespace corvane {
namespace {

bool sameTokens(const std::vector<RuleToken>& a, const std::vector<RuleToken>& b) {
    return a == b; // token equality is identity
}

// One named rule edit. It is pushed already applied, so the first redo that push() runs is
// skipped; outside editing it is dropped on use and changes nothing.
class RuleEditStep final : public QUndoCommand {
public:
    using State = SmartFolderEditorModel::RuleState;

    RuleEditStep(SmartFolderEditorModel& model, State before, State after, const QString& name)
        : QUndoCommand(name), model_(model), before_(std::move(before)), after_(std::move(after)) {}

    void undo() override { restore(before_); }
    void redo() override {
        if (pushed_) {
            pushed_ = false;
            return;
        }
        restore(after_);
    }

private:
    void restore(const State& state) {
        if (!model_.isEditing()) {
            setObsolete(true);
            return;
        }
        model_.applyDraft(state.draft, state.tokens);
    }

    SmartFolderEditorModel& model_;
    State before_;
    State after_;
    bool pushed_ = true;
};

RuleDraft emptyOrGroup() {
    return RuleDraft(RuleDraftGroup{RuleOperator::Or, {}});
}

} // namespace

SmartFolderEditorModel::SmartFolderEditorModel(LaunchStatus& launchStatus,
                                               std::optional<MappingRecord> mapping,
                                               std::vector<RuleToken> seedTokens, QObject* parent)
    : QObject(parent), launchStatus_(launchStatus), draft_(emptyOrGroup()), isEditing_(!mapping),
      mapping_(std::move(mapping)) {
    refreshPicker();
    if (mapping_) {
        reload(*mapping_);
        return;
    }
    SmartFolderForm seeded;
    seeded.tokens = seedTokens;
    seeded.ruleChanged(seedTokens);
    if (seedTokens.empty()) {
        draft_->add(RuleDraftItem::Empty{}, RuleOperator::Or);
    } else if (auto parsed = RuleDraft::parse(seedTokens)) {
        const auto labels = allLabels();
        for (auto label : parsed->allLabels()) {
            for (const auto& record : labels) {
                if (label.refers(record)) {
                    label.name = labelDisplayName(record);
                    break;
                }
            }
            // The item holding the label, wherever it is.
            std::function<std::optional<Uuid>(const RuleDraftGroup&)> holder =
                [&](const RuleDraftGroup& group) -> std::optional<Uuid> {
                for (const auto& item : group.items) {
                    if (const auto* found = std::get_if<RuleDraftLabel>(&item.node);
                        found && found->id == label.id) {
                        return item.id;
                    }
                    if (const auto* inner = item.group()) {
                        if (auto id = holder(*inner)) {
                            return id;
                        }
                    }
                }
                return std::nullopt;
            };
            if (const auto itemId = holder(parsed->root)) {
                parsed->setNode(label, *itemId);
            }
        }
        draft_ = *parsed;
        seeded.ruleEdited(*parsed);
    }
    // Saved only now, after the seed's labels took their readable names: a seed is not an edit.
    form_ = seeded;
    saved_ = seeded;
}

SmartFolderEditorModel::~SmartFolderEditorModel() = default;

void SmartFolderEditorModel::setForm(SmartFolderForm form) {
    form_ = std::move(form);
    Q_EMIT formChanged();
    reportChanges();
}

void SmartFolderEditorModel::setSaved(SmartFolderForm saved) {
    saved_ = std::move(saved);
    Q_EMIT savedChanged();
    reportChanges();
}

void SmartFolderEditorModel::setDraft(std::optional<RuleDraft> draft) {
    draft_ = std::move(draft);
    Q_EMIT draftChanged();
}

void SmartFolderEditorModel::setEditing(bool editing) {
    if (isEditing_ != editing) {
        isEditing_ = editing;
        Q_EMIT isEditingChanged();
    }
}

void SmartFolderEditorModel::setSaving(bool saving) {
    if (isSaving_ != saving) {
        isSaving_ = saving;
        Q_EMIT isSavingChanged();
    }
}

void SmartFolderEditorModel::setOpenPickerRowId(std::optional<Uuid> id) {
    if (openPickerRowId_ != id) {
        openPickerRowId_ = std::move(id);
        Q_EMIT openPickerRowIdChanged();
    }
}

std::vector<LabelRecord> SmartFolderEditorModel::allLabels() const {
    std::vector<LabelRecord> labels;
    for (const auto& account : launchStatus_.accounts().accounts()) {
        const auto found = launchStatus_.accounts().labelsByAccount().find(account.id);
        if (found != launchStatus_.accounts().labelsByAccount().end()) {
            labels.insert(labels.end(), found->second.begin(), found->second.end());
        }
    }
    return labels;
}

bool SmartFolderEditorModel::showsAccountNames() const {
    if (launchStatus_.accounts().accounts().size() > 1) {
        return true;
    }
    const auto ids = form_.accountIds();
    return std::set<std::string>(ids.begin(), ids.end()).size() > 1;
}

RuleEditorContext SmartFolderEditorModel::ruleEditorContext() {
    std::map<std::string, LabelRecord> byKey;
    for (const auto& label : allLabels()) {
        byKey.emplace(LabelPickerModel::labelKey(label), label);
    }
    RuleEditorContext context;
    context.picker = &picker_;
    context.record = [byKey = std::move(byKey)](const RuleDraftLabel& label) -> std::optional<LabelRecord> {
        const auto found = byKey.find(LabelPickerModel::labelKey(label.accountId, label.labelId));
        return found == byKey.end() ? std::nullopt : std::optional(found->second);
    };
    context.showsAccounts = showsAccountNames();
    context.accountEmail = [state = &launchStatus_](const std::string& accountId) {
        return state->accounts().accountEmail(accountId);
    };
    return context;
}

RuleDraft SmartFolderEditorModel::boundDraft() const {
    return draft_ ? *draft_ : emptyOrGroup();
}

void SmartFolderEditorModel::writeBoundDraft(const RuleDraft& draft) {
    setDraft(draft);
    editForm([&](SmartFolderForm& form) { form.ruleEdited(draft); });
}

void SmartFolderEditorModel::reportChanges() {
    const bool changes = form_.hasChanges(saved_);
    if (changes == reportedChanges_) {
        return;
    }
    reportedChanges_ = changes;
    if (onChangesChanged) {
        onChangesChanged(changes);
    }
}

void SmartFolderEditorModel::refreshPicker() {
    picker_.setLabels(allLabels());
    picker_.setAccounts(launchStatus_.accounts().accounts());
    if (!picker_.hasCountSource()) {
        picker_.setCountSource(
            [state = &launchStatus_](std::string accountId, std::vector<std::string> labelIds) {
                return state->signIn().labelThreadCounts(std::move(accountId), std::move(labelIds));
            });
    }
}

void SmartFolderEditorModel::reload(const MappingRecord& record) {
    preEmptySnapshot_.reset();
    if (registeredUndoManager_) {
        undoStack_.clear();
    }
    registeredUndoManager_ = nullptr;
    mapping_ = record;
    const auto fresh = SmartFolderForm::editing(record, allLabels());
    form_ = fresh;
    Q_EMIT formChanged();
    setSaved(fresh);
    setDraft(RuleDraft::parse(fresh.tokens));
    setOpenPickerRowId(std::nullopt);
}

void SmartFolderEditorModel::update(const MappingRecord& record) {
    if (mapping_ && *mapping_ == record) {
        return;
    }
    if (record.displayName != saved_.name) {
        form_.name = record.displayName;
        Q_EMIT formChanged();
        SmartFolderForm saved = saved_;
        saved.name = record.displayName;
        setSaved(std::move(saved));
    }
    const auto stored = SmartFolderForm::editing(record, allLabels());
    if (stored.hasChanges(saved_) && !form_.hasChanges(saved_)) {
        reload(record);
        return;
    }
    mapping_ = record;
}

void SmartFolderEditorModel::applyRuleEdit(const RuleDraft& draft, const std::optional<QString>& actionName,
                                           QUndoGroup* undoManager) {
    if (!draft_ || draft == *draft_) {
        return;
    }
    RuleState before{*draft_, form_.tokens};
    if (actionName) {
        if (preEmptySnapshot_) {
            before = std::move(*preEmptySnapshot_);
            preEmptySnapshot_.reset();
        }
        if (endTextEditing_) {
            endTextEditing_();
        }
        const auto tokens = draft.tokens();
        applyDraft(draft, tokens);
        registerStep(undoManager, std::move(before), RuleState{draft, tokens}, *actionName);
        return;
    }
    if (!preEmptySnapshot_) {
        preEmptySnapshot_ = std::move(before);
        setDraft(draft);
        editForm([&](SmartFolderForm& form) { form.ruleEdited(draft); });
        return;
    }
    RuleState snapshot = std::move(*preEmptySnapshot_);
    preEmptySnapshot_.reset();
    const auto tokens = draft.tokens();
    if (sameTokens(tokens, snapshot.tokens)) {
        applyDraft(draft, snapshot.tokens);
        return;
    }
    applyDraft(draft, tokens);
    registerStep(undoManager, std::move(snapshot), RuleState{draft, tokens}, tr("Remove Condition"));
}

void SmartFolderEditorModel::registerStep(QUndoGroup* undoManager, RuleState before, RuleState after,
                                          const QString& name) {
    if (!undoManager) {
        return;
    }
    registeredUndoManager_ = undoManager;
    if (!undoManager->stacks().contains(&undoStack_)) {
        undoManager->addStack(&undoStack_);
    }
    undoManager->setActiveStack(&undoStack_);
    undoStack_.push(new RuleEditStep(*this, std::move(before), std::move(after), name));
}

void SmartFolderEditorModel::applyDraft(const RuleDraft& draft, const std::vector<RuleToken>& tokens) {
    setDraft(draft);
    if (sameTokens(tokens, draft.tokens())) {
        editForm([&](SmartFolderForm& form) { form.ruleEdited(draft); });
        return;
    }
    editForm([&](SmartFolderForm& form) {
        form.tokens = tokens;
        form.ruleChanged(tokens);
    });
}

void SmartFolderEditorModel::clearUndo(QUndoGroup* undoManager) {
    preEmptySnapshot_.reset();
    QUndoGroup* manager = undoManager ? undoManager : registeredUndoManager_.data();
    if (!manager) {
        registeredUndoManager_ = nullptr;
        return;
    }
    undoStack_.clear();
    if (manager->stacks().contains(&undoStack_)) {
        manager->removeStack(&undoStack_);
    }
    if (!(undoManager && registeredUndoManager_ && registeredUndoManager_ != undoManager)) {
        registeredUndoManager_ = nullptr;
    }
}

void SmartFolderEditorModel::startAgainWithLabels() {
    const auto labels = allLabels();
    std::vector<RuleDraftLabel> kept;
    std::set<std::string> seen;
    for (const auto& token : form_.tokens) {
        const auto* label = std::get_if<RuleToken::Label>(&token.kind);
        if (!label || !seen.insert(LabelPickerModel::labelKey(label->accountId, label->id)).second) {
            continue;
        }
        RuleDraftLabel made(label->accountId, label->id, label->name, label->colorHex);
        for (const auto& record : labels) {
            if (made.refers(record)) {
                made.name = labelDisplayName(record);
                break;
            }
        }
        kept.push_back(std::move(made));
    }
    const auto draft = RuleDraft::fromLabels(kept);
    setDraft(draft);
    editForm([&](SmartFolderForm& form) { form.ruleEdited(draft); });
}

void SmartFolderEditorModel::startEditing() {
    setEditing(true);
}

void SmartFolderEditorModel::endEditing(const MappingRecord& record) {
    reload(record);
    setEditing(false);
}

void SmartFolderEditorModel::rename(const std::string& name) {
    editForm([&](SmartFolderForm& form) {
        form.name = name;
        form.nameChanged();
    });
}

// --- Output folder, summaries and saving ---

bool SmartFolderEditorModel::canSave() const {
    return form_.isComplete() && !isSaving_ && (isNew() || form_.hasChanges(saved_));
}

void SmartFolderEditorModel::chooseOutputFolder() {
    chooseOutputFolderNow();
}

QCoro::Task<> SmartFolderEditorModel::chooseOutputFolderNow() {
    QPointer<SmartFolderEditorModel> self(this);
    OpenPanel panel;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.canCreateDirectories = true;
    panel.prompt = tr("Choose");
    panel.message = tr("Choose the folder for this Smart Folder’s files.");
    // Change… opens where the files go now, so a nearby folder is one step away.
    if (form_.outputFolder && !form_.outputFolder->empty()) {
        panel.directory = *form_.outputFolder;
    } else if (mapping_ && mapping_->outputPath && !mapping_->outputPath->empty()) {
        panel.directory = std::filesystem::path(*mapping_->outputPath);
    }
    const MessageFormat format = form_.messageFormat;
    const std::optional<std::string> mappingId = mapping_ ? std::optional(mapping_->id) : std::nullopt;
    const std::optional<std::string> storedPath = mapping_ ? mapping_->outputPath : std::nullopt;
    const std::vector<MappingRecord> mappings = launchStatus_.smartFolders().mappings();
    LaunchStatus& state = launchStatus_;

    auto choice = FolderPanels::choose(state.userActionsState(), panel);
    const auto chosen = co_await std::move(choice);
    if (!self || !chosen) {
        co_return;
    }
    // Every look at the disk happens on a worker: the checks resolve paths, read the mount table
    // and list the folder.
    struct Verdict {
        std::optional<std::string> refusal;
        bool sameAsStored = false;
        std::vector<std::string> entries;
    };
    const std::filesystem::path storageRoot =
        state.storage().storagePaths() ? state.storage().storagePaths()->root : std::filesystem::path();
    auto judging = state.workers().run([folder = *chosen, mappingId, storedPath, mappings, storageRoot] {
        Verdict verdict;
        try {
            if (!storageRoot.empty()) {
                OutputFolderUsability::require(folder, storageRoot);
            }
            OutputFolderValidator::validate(folder, mappingId, mappings);
        } catch (const std::exception& error) {
            verdict.refusal = error.what();
            return verdict;
        }
        verdict.sameAsStored = storedPath && !storedPath->empty() &&
                               OutputFolderValidator::comparisonKey(std::filesystem::path(*storedPath)) ==
                                   OutputFolderValidator::comparisonKey(folder);
        if (!verdict.sameAsStored) {
            verdict.entries = OutputFolderValidator::visibleEntries(folder);
        }
        return verdict;
    });
    const Verdict verdict = co_await std::move(judging);
    if (!self) {
        co_return;
    }
    if (verdict.refusal) {
        editForm([&](SmartFolderForm& form) { form.choseOutputFolder(*chosen, *verdict.refusal); });
        co_return;
    }
    if (!verdict.sameAsStored && !FolderPanels::confirmUseOfNonEmptyFolder(state.userActionsState(), *chosen,
                                                                           format, verdict.entries)) {
        co_return;
    }
    editForm([&](SmartFolderForm& form) { form.choseOutputFolder(*chosen); });
}

void SmartFolderEditorModel::setSummarization(std::optional<std::string> presetId, bool autoSummarize) {
    const SmartFolderForm::SummaryState previous{form_.summarizePresetId, form_.autoSummarize};
    editForm([&](SmartFolderForm& form) {
        form.chooseSummaryPreset(presetId);
        form.autoSummarize = presetId ? autoSummarize : false;
    });
    if (form_.turnsOnSummaries(previous) &&
        launchStatus_.summaries().summarizerScriptState() != SummarizerScriptState::installed) {
        installScriptRestoring(previous);
    }
}

QCoro::Task<> SmartFolderEditorModel::installScriptRestoring(SmartFolderForm::SummaryState previous) {
    QPointer<SmartFolderEditorModel> self(this);
    if (scriptInstaller_) {
        try {
            auto install = scriptInstaller_();
            co_await std::move(install);
        } catch (...) {
            // The installer reports its own failures; the choice is restored below.
        }
    }
    if (!self || launchStatus_.summaries().summarizerScriptState() == SummarizerScriptState::installed) {
        co_return;
    }
    editForm([&](SmartFolderForm& form) {
        form.chooseSummaryPreset(previous.presetId);
        form.autoSummarize = previous.presetId ? previous.autoSummarize : false;
    });
}

void SmartFolderEditorModel::installSummarizerScript() {
    if (scriptInstaller_) {
        scriptInstaller_();
    }
}

std::optional<SmartFolderSettings> SmartFolderEditorModel::settings() const {
    auto label = form_.targetLabel(allLabels());
    if (!label) {
        return std::nullopt;
    }
    SmartFolderSettings settings;
    settings.label = std::move(*label);
    settings.ruleJSON = RuleToken::encodedRule(form_.tokens);
    settings.displayName = form_.name;
    settings.outputFolder = form_.outputFolderPicked ? form_.outputFolder : std::nullopt;
    settings.messageFormat = form_.messageFormat;
    settings.attachmentsMode = form_.attachmentsMode();
    settings.attachmentTypes = form_.trimmedAttachmentTypes();
    settings.excludeInlineImages = form_.excludeInlineImages;
    settings.includeRawEml = form_.includeRawEml;
    if (form_.summarizePresetId) {
        settings.summaries = SmartFolderSettings::Summaries{form_.summarizePresetId, form_.autoSummarize};
    }
    return settings;
}

QCoro::Task<std::optional<std::string>> SmartFolderEditorModel::save() {
    if (!canSave()) {
        co_return std::nullopt;
    }
    auto built = settings();
    if (!built) {
        co_return std::nullopt;
    }
    QPointer<SmartFolderEditorModel> self(this);
    LaunchStatus& state = launchStatus_;
    if (!mapping_) {
        // A Smart Folder made from this label already exists: creating would quietly hand back
        // its id and drop everything typed here, so the draft stays and the user is told at once,
        // also while that Smart Folder syncs (when reports about it wait until it is done).
        const auto id = MappingIdentity::stableId(built->label.accountId, built->label.labelId);
        for (const auto& existing : state.smartFolders().mappings()) {
            if (existing.id == id) {
                if (Alerts* alerts = state.actionRequests().userActionPorts().alerts) {
                    Alert alert;
                    alert.message =
                        tr("“%1” already uses %2")
                            .arg(QString::fromStdString(unicode::shortenedName(existing.displayName)),
                                 QString::fromStdString(labelDisplayName(built->label)));
                    alert.informative =
                        tr("Each Smart Folder starts from its own first label. Put another label first, or "
                           "change “%1” instead.")
                            .arg(QString::fromStdString(unicode::shortenedName(existing.displayName)));
                    alert.buttons = {tr("OK")};
                    alerts->run(alert);
                }
                co_return std::nullopt;
            }
        }
        setSaving(true);
        auto create = smartFolders(state).create(*built);
        auto created = co_await std::move(create);
        if (self) {
            setSaving(false);
        }
        co_return created;
    }
    setSaving(true);
    if (built->outputFolder) {
        // Change… picked another folder: asked as Choose Folder… asks, so the user knows that the
        // files written so far stay where they are.
        auto asking = FolderPanels::confirmMove(state.userActionsState(), *mapping_, *built->outputFolder);
        const bool moves = co_await std::move(asking);
        if (!self) {
            co_return std::nullopt;
        }
        if (!moves) {
            setSaving(false);
            co_return std::nullopt;
        }
    }
    auto saving = smartFolders(state).save(*built, *mapping_);
    auto savedId = co_await std::move(saving);
    if (!self) {
        co_return savedId;
    }
    if (savedId) {
        for (const auto& stored : state.smartFolders().mappings()) {
            if (stored.id == *savedId) {
                endEditing(stored);
                break;
            }
        }
    }
    setSaving(false);
    co_return savedId;
}

} // namespace corvane
