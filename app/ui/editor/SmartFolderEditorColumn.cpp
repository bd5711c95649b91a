#include "app/ui/editor/SmartFolderEditorColumn.h"

#include "app/state/LaunchStatus.h"
#include "app/ui/editor/EditorTexts.h"
#include "app/ui/editor/LabelPickerPopover.h"
#include "app/ui/editor/LocationSection.h"
#include "app/ui/editor/OutputSection.h"
#include "app/ui/editor/PostProcessingSection.h"
#include "app/ui/editor/RuleSection.h"
#include "app/ui/editor/SmartFolderEditorModel.h"
#include "app/ui/kit/BusySpinner.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/ThemeIcon.h"

#include <QApplication>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QUndoGroup>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace corvane {

SmartFolderEditorColumn::SmartFolderEditorColumn(LaunchStatus& launchStatus, QUndoGroup* undo,
                                                 FolderIcons& icons, QWidget* parent)
    : QWidget(parent), launchStatus_(launchStatus), undo_(undo), icons_(icons) {
    setMinimumWidth(340);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 10, 12, 10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    title_ = new ElidedLabel(bar);
    title_->setObjectName("editorTitle");
    // The title takes the room beside the buttons, whatever the name's length.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_->setTextFormat(Qt::PlainText);
    QFont big = title_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.25);
    title_->setFont(big);
    subtitle_ = new QLabel(bar);
    Design::useSecondaryText(subtitle_);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    barLayout->addLayout(titles, 1);
    busy_ = new BusySpinner(bar);
    busy_->setToolTip(tr("Syncing…"));
    barLayout->addWidget(busy_);
    edit_ = new QPushButton(tr("Edit"), bar);
    edit_->setObjectName("editorEditButton");
    edit_->setToolTip(tr("Change this Smart Folder’s filters, location, output and post-processing"));
    cancel_ = new QPushButton(
        themeIcon(QStringLiteral("window-close"), style()->standardIcon(QStyle::SP_DialogCancelButton)),
        tr("Cancel"), bar);
    save_ = new QPushButton(
        themeIcon(QStringLiteral("object-select"), style()->standardIcon(QStyle::SP_DialogApplyButton)),
        tr("Save"), bar);
    save_->setObjectName("editorSaveButton");
    cancel_->setObjectName("editorCancelButton");
    save_->setDefault(true);
    barLayout->addWidget(edit_);
    barLayout->addWidget(cancel_);
    barLayout->addWidget(save_);
    layout->addWidget(bar);

    scroll_ = new QScrollArea(this);
    // Not a Tab stop of its own: it scrolls to whatever control inside takes the focus.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll_, 1);

    // The window's Save while this editor shows, wherever the focus is (the sidebar, the mail
    // list). Spelled out: the standard keys depend on the platform theme.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    shortcut->setObjectName("editorSaveShortcut");
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { saveNow(); });
    connect(save_, &QPushButton::clicked, this, [this] { saveNow(); });
    connect(edit_, &QPushButton::clicked, this, [this] {
        if (model_) {
            model_->startEditing();
        }
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (!model_) {
            return;
        }
        if (model_->isNew()) {
            if (callbacks_.onCancelNew) {
                callbacks_.onCancelNew();
            }
        } else if (model_->mapping()) {
            model_->endEditing(*model_->mapping());
        }
    });
    for (auto signal : {&Accounts::accountsChanged, &Accounts::labelsByAccountChanged}) {
        connect(&launchStatus_.accounts(), signal, this, [this] {
            if (model_) {
                model_->refreshPicker();
                if (rule_) {
                    rule_->refreshContext();
                }
            }
        });
    }
    connect(&launchStatus_.syncStatus(), &SyncStatus::isSyncPausedChanged, this, [this] { sync(); });
    connect(&launchStatus_.syncStatus(), &SyncStatus::isOfflineChanged, this, [this] { sync(); });
    connect(&launchStatus_.syncStatus(), &SyncStatus::syncingMappingIdsChanged, this, [this] { sync(); });
    connect(&launchStatus_.syncStatus(), &SyncStatus::writingFilesMappingIdsChanged, this,
            [this] { sync(); });
    sync();
}

SmartFolderEditorColumn::~SmartFolderEditorColumn() {
    if (model_) {
        model_->clearUndo(undo_);
    }
}

void SmartFolderEditorColumn::setEditor(SmartFolderEditorModel* model, Callbacks callbacks) {
    callbacks_ = std::move(callbacks);
    if (model == model_) {
        return;
    }
    if (model_) {
        model_->clearUndo(undo_);
        model_->setTextEditingEnder(nullptr);
    }
    for (const auto& connection : modelConnections_) {
        disconnect(connection);
    }
    modelConnections_.clear();
    model_ = model;
    if (model_) {
        model_->setTextEditingEnder([] {
            auto* focus = QApplication::focusWidget();
            if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)) {
                focus->clearFocus();
            }
        });
        LabelPickerPopover::install(model_->picker());
        for (auto signal : {&SmartFolderEditorModel::formChanged, &SmartFolderEditorModel::savedChanged,
                            &SmartFolderEditorModel::draftChanged, &SmartFolderEditorModel::isEditingChanged,
                            &SmartFolderEditorModel::isSavingChanged}) {
            modelConnections_.push_back(connect(model_, signal, this, [this] { sync(); }));
        }
        // The sections hold the model by reference and may still hear from late folder-icon
        // loads: they go with it.
        modelConnections_.push_back(connect(model_, &QObject::destroyed, this, [this] {
            modelConnections_.clear();
            buildSections();
            sync();
        }));
        if (undo_) {
            undo_->addStack(&model_->undoStack());
            undo_->setActiveStack(&model_->undoStack());
        }
    }
    buildSections();
    sync();
    if (isVisible()) {
        refreshLabels();
    }
}

QLabel* SmartFolderEditorColumn::sectionHeader(const QString& title, const QString& help) {
    auto* header = new QLabel(title, content_);
    QFont font = header->font();
    font.setBold(true);
    header->setFont(font);
    header->setToolTip(help);
    return header;
}

void SmartFolderEditorColumn::buildSections() {
    delete scroll_->takeWidget();
    content_ = nullptr;
    rule_ = nullptr;
    location_ = nullptr;
    output_ = nullptr;
    post_ = nullptr;
    if (!model_) {
        return;
    }
    content_ = new QWidget;
    content_->setObjectName("editorSections");
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(16, 4, 16, 16);
    layout->setSpacing(8);
    rule_ = new RuleSection(*model_, undo_, content_);
    layout->addWidget(rule_);
    layout->addSpacing(20);
    layout->addWidget(sectionHeader(tr("Location"), tr("The folder its files are written to")));
    location_ = new LocationSection(*model_, icons_, content_);
    layout->addWidget(location_);
    layout->addSpacing(12);
    layout->addWidget(sectionHeader(tr("Output"), tr("What is written for each email")));
    output_ = new OutputSection(*model_, content_);
    layout->addWidget(output_);
    layout->addSpacing(12);
    layout->addWidget(
        sectionHeader(tr("Post-processing"), tr("What is done with each email once it is written")));
    post_ = new PostProcessingSection(*model_, content_);
    layout->addWidget(post_);
    layout->addStretch(1);
    scroll_->setWidget(content_);
}

void SmartFolderEditorColumn::sync() {
    const bool has = model_;
    const bool editing = has && model_->isEditing();
    const bool isNew = has && model_->isNew();
    const bool startsEditing = editing && !wasEditing_;
    wasEditing_ = editing;
    fullTitle_ = has ? EditorTexts::title(model_->form().name) : QString();
    const bool syncing =
        has && model_->mapping() &&
        (launchStatus_.syncStatus().syncingMappingIds().contains(model_->mapping()->id) ||
         launchStatus_.syncStatus().writingFilesMappingIds().contains(model_->mapping()->id));
    const QString subtitle = EditorTexts::subtitle(editing, launchStatus_.syncStatus().isSyncPaused(),
                                                   launchStatus_.syncStatus().isOffline(), syncing);
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
    // The spinner goes with "Syncing…", not with the paused or offline subtitles.
    busy_->setVisible(syncing && !editing && !launchStatus_.syncStatus().isSyncPaused() &&
                      !launchStatus_.syncStatus().isOffline());
    // The focus stays on the buttons while they change: on the column itself while Create or Save
    // runs (a disabled or hidden button would hand it to whatever follows in the window), then on
    // Edit, which takes their place, or on Save again when saving failed.
    const bool buttonsHadFocus = save_->hasFocus() || cancel_->hasFocus() || hasFocus();
    const bool canSave = has && model_->canSave();
    QWidget* focusTarget = nullptr;
    if (buttonsHadFocus) {
        if (has && !editing) {
            focusTarget = edit_;
        } else if (canSave) {
            focusTarget = save_;
        } else {
            focusTarget = this;
        }
    }
    edit_->setVisible(has && !editing);
    if (focusTarget == edit_ || focusTarget == this) {
        focusTarget->setFocus(Qt::OtherFocusReason);
    }
    cancel_->setVisible(editing);
    save_->setVisible(editing);
    save_->setText(isNew ? tr("Create") : tr("Save"));
    showTitle();
    cancel_->setToolTip(isNew ? tr("Cancel: don’t make this Smart Folder") : tr("Cancel: drop your changes"));
    save_->setEnabled(canSave);
    if (focusTarget == save_) {
        save_->setFocus(Qt::OtherFocusReason);
    }
    if (has) {
        save_->setToolTip(EditorTexts::saveHelp(*model_));
    }
    if (rule_) {
        rule_->sync();
        location_->sync();
        output_->sync();
        post_->sync();
        if (startsEditing) {
            // Once the rule's editable rows, made on the next turn, are there.
            QMetaObject::invokeMethod(this, &SmartFolderEditorColumn::focusFirstField, Qt::QueuedConnection);
        }
    }
}

void SmartFolderEditorColumn::focusFirstField() {
    if (!content_) {
        return;
    }
    // The sections' controls follow the buttons in the Tab chain.
    for (QWidget* widget = save_->nextInFocusChain(); widget != save_; widget = widget->nextInFocusChain()) {
        if (content_->isAncestorOf(widget) && widget->isVisibleTo(this) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void SmartFolderEditorColumn::showTitle() {
    // A name wider than the room beside the buttons ends in "…" and reads in full in the tooltip.
    title_->setFullText(fullTitle_);
}

void SmartFolderEditorColumn::saveNow() {
    if (!model_ || !model_->canSave()) {
        return;
    }
    [](QPointer<SmartFolderEditorColumn> self, QPointer<SmartFolderEditorModel> model) -> QCoro::Task<> {
        const bool wasNew = model->isNew();
        auto saving = model->save();
        const auto id = co_await std::move(saving);
        if (!self || !id || !wasNew) {
            co_return;
        }
        if (self->callbacks_.onCreated) {
            self->callbacks_.onCreated(*id);
        }
    }(QPointer(this), model_);
}

void SmartFolderEditorColumn::refreshLabels() {
    if (!model_) {
        return;
    }
    const auto generation = ++refreshGeneration_;
    const auto maxAge = std::chrono::seconds(model_->isNew() ? 60 : 300);
    [](QPointer<SmartFolderEditorColumn> self, std::uint64_t generation,
       std::chrono::seconds maxAge) -> QCoro::Task<> {
        const auto accounts = self->launchStatus_.accounts().accounts();
        for (const auto& account : accounts) {
            if (!self || self->refreshGeneration_ != generation) {
                co_return;
            }
            auto refresh = self->launchStatus_.actionRequests().refreshLabelsIfStale(account, maxAge);
            co_await std::move(refresh);
        }
    }(QPointer(this), generation, maxAge);
}

void SmartFolderEditorColumn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshLabels();
}

void SmartFolderEditorColumn::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ++refreshGeneration_;
    if (model_ && !event->spontaneous()) {
        model_->clearUndo(undo_);
    }
}

} // namespace corvane
