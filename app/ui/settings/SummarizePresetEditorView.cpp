#include "app/ui/settings/SummarizePresetEditorView.h"

#include "app/state/LaunchStatus.h"
#include "app/state/SummarizationController.h"
#include "app/ui/kit/Design.h"
#include "app/ui/settings/SettingsText.h"
#include "app/ui/settings/SummarizePresetSelection.h"
#include "app/ui/settings/SummarizePresetSliders.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QVBoxLayout* addGroup(QVBoxLayout* column, int spacing) {
    auto* group = new QVBoxLayout;
    group->setSpacing(spacing);
    group->setContentsMargins(0, 0, 0, 0);
    column->addLayout(group);
    return group;
}

QLabel* numberLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    Design::useSecondaryText(label);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(label->font().pointSizeF());
    label->setFont(font);
    return label;
}

QSlider* slider(QWidget* parent, int minimum, int maximum) {
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setRange(minimum, maximum);
    bar->setSingleStep(1);
    bar->setPageStep(1);
    return bar;
}

// A label with its number at the trailing edge, as one row.
QHBoxLayout* numberRow(const QString& title, QLabel* number, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(title, parent));
    row->addStretch(1);
    row->addWidget(number);
    return row;
}

} // namespace

SummarizePresetEditorView::SummarizePresetEditorView(LaunchStatus& launchStatus, SummarizePresetRecord preset,
                                                     QWidget* parent)
    : QScrollArea(parent), launchStatus_(launchStatus), preset_(std::move(preset)) {
    // Not a Tab stop of its own: it scrolls to whatever control inside takes the focus.
    setFocusPolicy(Qt::NoFocus);
    setObjectName("presetEditor");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    const QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto* nameGroup = addGroup(column, 6);
    nameGroup->addWidget(new QLabel(tr("Name"), content));
    name_ = new QLineEdit(content);
    name_->setPlaceholderText(tr("Preset name"));
    nameGroup->addWidget(name_);

    auto* promptGroup = addGroup(column, 6);
    promptGroup->addWidget(new QLabel(tr("Prompt"), content));
    prompt_ = new QPlainTextEdit(content);
    prompt_->setFont(monospaced);
    prompt_->setFixedHeight(96);
    // Tab moves on to the next control, as in every other field, instead of typing a tab.
    prompt_->setTabChangesFocus(true);
    promptGroup->addWidget(prompt_);
    promptGroup->addWidget(makeCaption(tr("The response format is handled automatically; the rendered emails "
                                          "are appended after this prompt."),
                                       content));

    auto* commandGroup = addGroup(column, 6);
    commandGroup->addWidget(new QLabel(tr("Runner command"), content));
    command_ = new QLineEdit(content);
    command_->setPlaceholderText(tr("Command"));
    command_->setFont(monospaced);
    commandGroup->addWidget(command_);
    commandGroup->addWidget(
        makeCaption(tr("{promptFile} is replaced with the prompt file path and {prompt} with its "
                       "text. The prompt is also sent on stdin and in $CORVANE_PROMPT, which a "
                       "nested shell should use instead of {prompt}."),
                    content));

    auto* advancedGroup = addGroup(column, 8);
    advanced_ = new QToolButton(content);
    advanced_->setObjectName("advanced");
    advanced_->setText(tr("Advanced"));
    advanced_->setCheckable(true);
    advanced_->setAutoRaise(true);
    advanced_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    advanced_->setArrowType(Qt::RightArrow);
    advancedGroup->addWidget(advanced_);
    advancedContent_ = new QWidget(content);
    auto* advancedColumn = new QVBoxLayout(advancedContent_);
    advancedColumn->setContentsMargins(0, 0, 0, 0);
    advancedColumn->setSpacing(16);
    advancedGroup->addWidget(advancedContent_);

    auto* batchGroup = addGroup(advancedColumn, 6);
    batchValue_ = numberLabel(advancedContent_);
    batchGroup->addLayout(numberRow(tr("Batch size"), batchValue_, advancedContent_));
    batchSlider_ = slider(advancedContent_, 1, 200);
    batchGroup->addWidget(batchSlider_);

    auto* overlapGroup = addGroup(advancedColumn, 6);
    overlapValue_ = numberLabel(advancedContent_);
    overlapGroup->addLayout(numberRow(tr("Batch overlap"), overlapValue_, advancedContent_));
    overlapSlider_ = slider(advancedContent_, 0, 1);
    overlapGroup->addWidget(overlapSlider_);
    overlapGroup->addWidget(
        makeCaption(tr("Overlap emails from the previous batch are shown again for context; their "
                       "summaries are never rewritten."),
                    advancedContent_));
    column->addStretch(1);
    setWidget(content);
    collapseAdvanced();

    connect(advanced_, &QToolButton::toggled, this, [this](bool open) {
        advanced_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        advancedContent_->setVisible(open);
        fitContentHeight();
    });
    connect(name_, &QLineEdit::textEdited, this,
            [this](const QString& text) { save([&](auto& p) { p.name = text.toStdString(); }); });
    connect(command_, &QLineEdit::textEdited, this,
            [this](const QString& text) { save([&](auto& p) { p.runnerCommand = text.toStdString(); }); });
    connect(prompt_, &QPlainTextEdit::textChanged, this,
            [this] { save([&](auto& p) { p.prompt = prompt_->toPlainText().toStdString(); }); });
    connect(batchSlider_, &QSlider::valueChanged, this,
            [this](int value) { save([&](auto& p) { p.batchSize = value; }); });
    connect(overlapSlider_, &QSlider::valueChanged, this,
            [this](int value) { save([&](auto& p) { p.overlap = value; }); });
    connect(&launchStatus_.summaries(), &Summaries::summarizePresetsChanged, this,
            &SummarizePresetEditorView::refresh);
    refresh();
}

void SummarizePresetEditorView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitContentHeight();
}

void SummarizePresetEditorView::fitContentHeight() {
    // Wrapped captions need more height in a narrow pane: scroll rather than squeeze them.
    QLayout* column = widget()->layout();
    column->activate();
    widget()->setMinimumHeight(column->hasHeightForWidth() ? column->heightForWidth(viewport()->width())
                                                           : column->minimumSize().height());
}

void SummarizePresetEditorView::setPreset(SummarizePresetRecord preset) {
    preset_ = std::move(preset);
    refresh();
}

void SummarizePresetEditorView::collapseAdvanced() {
    advanced_->setChecked(false);
    advanced_->setArrowType(Qt::RightArrow);
    advancedContent_->setVisible(false);
    fitContentHeight();
}

SummarizePresetRecord SummarizePresetEditorView::live() const {
    const auto* stored =
        SummarizePresetSelection::find(launchStatus_.summaries().summarizePresets(), preset_.id);
    return stored ? *stored : preset_;
}

void SummarizePresetEditorView::save(const std::function<void(SummarizePresetRecord&)>& change) {
    if (refreshing_) {
        return;
    }
    SummarizePresetRecord edited = live();
    change(edited);
    launchStatus_.summarization().presets().savePreset(std::move(edited));
    // A value the controller held within bounds, or did not store, shows at once.
    refresh();
}

void SummarizePresetEditorView::refresh() {
    const SummarizePresetRecord preset = live();
    refreshing_ = true;
    const QString name = QString::fromStdString(preset.name);
    if (name_->text() != name) {
        name_->setText(name);
    }
    const QString prompt = QString::fromStdString(preset.prompt);
    if (prompt_->toPlainText() != prompt) {
        prompt_->setPlainText(prompt);
    }
    const QString command = QString::fromStdString(preset.runnerCommand);
    if (command_->text() != command) {
        command_->setText(command);
    }
    batchSlider_->setValue(static_cast<int>(std::clamp<std::int64_t>(preset.batchSize, 1, 200)));
    batchValue_->setText(QString::number(preset.batchSize));
    const OverlapSlider overlap = OverlapSlider::of(preset.batchSize, preset.overlap);
    overlapSlider_->setRange(0, static_cast<int>(overlap.maximum));
    overlapSlider_->setValue(static_cast<int>(overlap.position));
    overlapSlider_->setEnabled(overlap.enabled);
    overlapValue_->setText(QString::number(preset.overlap));
    refreshing_ = false;
}

} // namespace corvane
