#include "app/ui/editor/PostProcessingSection.h"

#include "app/state/LaunchStatus.h"
#include "app/ui/editor/EditorWidgets.h"
#include "app/ui/editor/SmartFolderEditorModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {
namespace {

QString presetHelp() {
    return QCoreApplication::translate(
        "SmartFolderEditor", "The preset that summarises this folder’s emails. Off unless you choose one: "
                             "summarising sends each email’s text to the preset’s command, and to any "
                             "service that command uses.");
}

} // namespace

PostProcessingSection::PostProcessingSection(SmartFolderEditorModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    const auto faces = EditorWidgets::twoFaces(this);
    editing_ = faces.editing;
    reading_ = faces.reading;
    auto* form = faces.controls;
    preset_ = new QComboBox(editing_);
    preset_->setObjectName("summaryPresetPicker");
    preset_->setToolTip(presetHelp());
    form->addRow(tr("Summarisation"), preset_);
    auto_ = new QCheckBox(tr("Summarise new mail"), editing_);
    auto_->setObjectName("autoSummarizeSwitch");
    auto_->setToolTip(tr("Summarise new mail after each sync"));
    form->addRow(auto_);

    auto* values = faces.values;
    presetValue_ = EditorWidgets::valueLabel(reading_);
    presetValue_->setToolTip(presetHelp());
    values->addRow(tr("Summarisation"), presetValue_);
    autoValue_ = EditorWidgets::valueLabel(reading_);
    autoValue_->setToolTip(tr("Whether new mail is summarised after each sync"));
    values->addRow(tr("Summarise new mail"), autoValue_);
    autoLabel_ = qobject_cast<QLabel*>(values->labelForField(autoValue_));

    setUp_ = new QWidget(this);
    auto* setUpRow = new QHBoxLayout(setUp_);
    setUpRow->setContentsMargins(0, 0, 0, 0);
    auto* warning = EditorWidgets::valueLabel(setUp_);
    warning->setText(tr("⚠ Summarising isn’t set up"));
    setUpRow->addWidget(warning, 1);
    setUpButton_ = new QPushButton(tr("Set Up…"), setUp_);
    setUpButton_->setObjectName("summarizerSetUpButton");
    setUpButton_->setToolTip(tr("Install Corvane’s summarising script"));
    setUpRow->addWidget(setUpButton_);
    qobject_cast<QVBoxLayout*>(this->layout())->addWidget(setUp_);

    connect(preset_, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QString id = preset_->itemData(index).toString();
        model_.setSummarization(id.isEmpty() ? std::nullopt : std::optional(id.toStdString()),
                                model_.form().autoSummarize);
    });
    connect(auto_, &QCheckBox::toggled, this,
            [this](bool on) { model_.setSummarization(model_.form().summarizePresetId, on); });
    connect(setUpButton_, &QPushButton::clicked, this, [this] { model_.installSummarizerScript(); });
    connect(&model_.launchStatus().summaries(), &Summaries::summarizePresetsChanged, this,
            [this] { sync(); });
    connect(&model_.launchStatus().summaries(), &Summaries::summarizerScriptStateChanged, this,
            [this] { sync(); });
    sync();
}

void PostProcessingSection::fillPresets() {
    const auto& presets = model_.launchStatus().summaries().summarizePresets();
    bool same = preset_->count() == static_cast<int>(presets.size()) + 1;
    for (std::size_t i = 0; same && i < presets.size(); ++i) {
        same = preset_->itemData(static_cast<int>(i) + 1).toString().toStdString() == presets[i].id &&
               preset_->itemText(static_cast<int>(i) + 1).toStdString() == presets[i].name;
    }
    if (same) {
        return;
    }
    const QSignalBlocker blocker(preset_);
    preset_->clear();
    preset_->addItem(tr("None"), QString());
    for (const auto& preset : presets) {
        preset_->addItem(QString::fromStdString(preset.name), QString::fromStdString(preset.id));
    }
}

void PostProcessingSection::sync() {
    const auto& form = model_.form();
    const bool editing = model_.isEditing();
    editing_->setVisible(editing);
    reading_->setVisible(!editing);
    fillPresets();
    EditorWidgets::setIndex(preset_, form.summarizePresetId
                                         ? preset_->findData(QString::fromStdString(*form.summarizePresetId))
                                         : 0);
    auto_->setVisible(form.summarizePresetId.has_value());
    EditorWidgets::setChecked(auto_, form.autoSummarize);
    const auto preset = model_.launchStatus().summaries().summarizePreset(form.summarizePresetId);
    EditorWidgets::setText(presetValue_, preset ? QString::fromStdString(preset->name) : tr("None"));
    autoValue_->setVisible(form.summarizePresetId.has_value());
    if (autoLabel_) {
        autoLabel_->setVisible(form.summarizePresetId.has_value());
    }
    EditorWidgets::setText(autoValue_, form.autoSummarize ? tr("After each sync") : tr("Off"));
    setUp_->setVisible(form.summarizePresetId && model_.launchStatus().summaries().summarizerScriptState() !=
                                                     SummarizerScriptState::installed);
}

} // namespace corvane
