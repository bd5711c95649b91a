#include "app/ui/settings/SummarizationSettingsView.h"

#include "app/state/LaunchStatus.h"
#include "app/state/SummarizationController.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/PaletteFollower.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/settings/SettingsText.h"
#include "app/ui/settings/SummarizePresetEditorView.h"
#include "app/ui/settings/SummarizerScriptStatusView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QToolButton* barButton(const QString& icon, QStyle::StandardPixmap fallback, const QString& help,
                       QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(themeIcon(icon, parent->style()->standardIcon(fallback)));
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

QWidget* makePlaceholder(QWidget* parent) {
    auto* placeholder = new QWidget(parent);
    placeholder->setObjectName("selectAPreset");
    auto* column = new QVBoxLayout(placeholder);
    column->setSpacing(8);
    column->addStretch(1);
    auto* symbol = new QLabel(placeholder);
    showSymbol(symbol, themeIcon("insert-text", parent->style()->standardIcon(QStyle::SP_FileIcon)),
               QSize(40, 40));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setEnabled(false);
    column->addWidget(symbol);
    auto* text = new QLabel(QObject::tr("Select a Preset"), placeholder);
    text->setAlignment(Qt::AlignCenter);
    Design::useSecondaryText(text);
    column->addWidget(text);
    column->addStretch(1);
    return placeholder;
}

} // namespace

SummarizationSettingsView::SummarizationSettingsView(LaunchStatus& launchStatus, QWidget* parent)
    : QWidget(parent), launchStatus_(launchStatus) {
    setObjectName("Summarisation");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    scriptStatus_ = new SummarizerScriptStatusView(launchStatus_, this);
    column->addWidget(scriptStatus_);
    scriptDivider_ = divider(this);
    column->addWidget(scriptDivider_);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto* left = new QWidget(split);
    left->setMinimumWidth(160);
    left->setMaximumWidth(220);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    list_ = new QListWidget(left);
    list_->setObjectName("presets");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setTextElideMode(Qt::ElideRight);
    list_->setFrameShape(QFrame::NoFrame);
    leftColumn->addWidget(list_, 1);
    leftColumn->addWidget(divider(left));
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 8, 8);
    bar->setSpacing(8);
    add_ = barButton("list-add", QStyle::SP_FileDialogNewFolder, tr("Add a preset"), left);
    remove_ = barButton("list-remove", QStyle::SP_TrashIcon, tr("Remove the selected preset"), left);
    bar->addWidget(add_);
    bar->addWidget(remove_);
    bar->addStretch(1);
    leftColumn->addLayout(bar);

    pane_ = new QStackedWidget(split);
    pane_->setMinimumWidth(320);
    placeholder_ = makePlaceholder(pane_);
    pane_->addWidget(placeholder_);
    split->addWidget(left);
    split->addWidget(pane_);
    split->setStretchFactor(1, 1);
    split->setSizes({180, 480});
    column->addWidget(split, 1);

    column->addWidget(divider(this));
    auto* note =
        makeCaption(tr("A Smart Folder is summarised only if you choose a preset for it. Summarising sends "
                       "each email\u2019s text to the preset\u2019s command, and to any service that command "
                       "uses."),
                    this);
    note->setContentsMargins(16, 8, 16, 8);
    column->addWidget(note);

    connect(add_, &QToolButton::clicked, this, [this] {
        selection_.select(launchStatus_.summarization().presets().createPreset());
        rebuild();
    });
    connect(remove_, &QToolButton::clicked, this, [this] {
        if (selection_.id()) {
            launchStatus_.summarization().presets().deletePreset(*selection_.id());
        }
    });
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (rebuilding_ || row < 0 ||
            row >= static_cast<int>(launchStatus_.summaries().summarizePresets().size())) {
            return;
        }
        selection_.select(launchStatus_.summaries().summarizePresets()[static_cast<std::size_t>(row)].id);
        rebuild();
    });
    connect(&launchStatus_.summaries(), &Summaries::summarizePresetsChanged, this,
            &SummarizationSettingsView::presetsChanged);
    connect(&launchStatus_.summaries(), &Summaries::summarizerScriptStateChanged, this,
            &SummarizationSettingsView::rebuild);

    // The host makes the section each time it opens it: the list is shown now.
    selection_.listShown(launchStatus_.summaries().summarizePresets());
    rebuild();
}

SummarizePresetEditorView* SummarizationSettingsView::editor() const {
    return pane_->currentWidget() == editor_ ? editor_ : nullptr;
}

void SummarizationSettingsView::presetsChanged() {
    selection_.presetsChanged(launchStatus_.summaries().summarizePresets());
    rebuild();
}

void SummarizationSettingsView::rebuild() {
    rebuilding_ = true;
    const bool needsScript =
        launchStatus_.summaries().summarizerScriptState() != SummarizerScriptState::installed;
    scriptStatus_->setVisible(needsScript);
    scriptDivider_->setVisible(needsScript);

    const auto& presets = launchStatus_.summaries().summarizePresets();
    while (list_->count() > static_cast<int>(presets.size())) {
        delete list_->takeItem(list_->count() - 1);
    }
    int selectedRow = -1;
    for (std::size_t row = 0; row < presets.size(); ++row) {
        if (static_cast<int>(row) >= list_->count()) {
            list_->addItem(new QListWidgetItem(list_));
        }
        QListWidgetItem* item = list_->item(static_cast<int>(row));
        const QString name = QString::fromStdString(presets[row].name);
        if (item->text() != name) {
            item->setText(name);
        }
        item->setToolTip(name);
        if (selection_.id() == presets[row].id) {
            selectedRow = static_cast<int>(row);
        }
    }
    list_->setCurrentRow(selectedRow);
    remove_->setEnabled(selection_.id().has_value());

    const SummarizePresetRecord* selected =
        selection_.id() ? SummarizePresetSelection::find(presets, *selection_.id()) : nullptr;
    if (!selected) {
        pane_->setCurrentWidget(placeholder_);
    } else {
        if (!editor_) {
            editor_ = new SummarizePresetEditorView(launchStatus_, *selected, pane_);
            pane_->addWidget(editor_);
        } else if (editor_->presetId() != selected->id) {
            editor_->setPreset(*selected);
        }
        if (pane_->currentWidget() != editor_) {
            editor_->collapseAdvanced();
            pane_->setCurrentWidget(editor_);
        }
    }
    rebuilding_ = false;
}

} // namespace corvane
