/*
 * Stacks a summarise tool bar, an optional problem banner and a body that shows one of three
 * pages: the rule preview, the conversation list or a placeholder. Signals from the mail lists,
 * notifications, stored mappings and the editor lead to refreshBanner and refreshBody, which
 * choose the widgets from the current state. Commands that need a message's file wait for its path
 * in a coroutine. The column may be deleted or its record replaced meanwhile, so those that use
 * the column afterwards check it again.
 */
#include "app/ui/mail/SmartFolderMailColumn.h"

#include "app/platform/FileManager.h"
#include "app/platform/QuickLookPanel.h"
#include "app/state/LaunchStatus.h"
#include "app/ui/kit/HairlineDivider.h"
#include "app/ui/kit/MailPlaceholder.h"
#include "app/ui/mail/ConversationListUpdater.h"
#include "app/ui/mail/ConversationListView.h"
#include "app/ui/mail/MailColumnEditor.h"
#include "app/ui/mail/MessageFileLocation.h"
#include "app/ui/mail/RulePreviewColumn.h"
#include "app/ui/mail/SummariseToolbarItems.h"
#include "core/notify/AppNotification.h"
#include "core/text/UnicodeText.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

void writeToClipboard(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

} // namespace

SmartFolderMailColumn::SmartFolderMailColumn(MappingRecord mapping, LaunchStatus& state,
                                             MailColumnEditor& editor, MailColumnServices services,
                                             std::set<std::string> attachmentFolders, QWidget* parent)
    : QWidget(parent), mapping_(std::move(mapping)), state_(state), editor_(editor),
      services_(std::move(services)), attachmentFolders_(std::move(attachmentFolders)),
      layout_(new QVBoxLayout(this)), body_(new QStackedWidget(this)),
      summarise_(new SummariseToolbarItems(mapping_, state_, this)) {
    setMinimumWidth(340);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(summarise_->makeToolBar(this));
    layout_->addWidget(body_, 1);

    ConversationListView::Actions actions;
    actions.open = [this](const Conversation& conversation) { open(conversation); };
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    actions.quickLook = [this] { quickLook(); };
    actions.menuItems = [this](QMenu& menu, const Conversation& conversation) {
        // The actions are children of the built menu, which is destroyed when this function
        // returns. Reparenting them to the given menu first keeps them alive, including the one
        // whose path lookup may still be running.
        auto built = menuFor(conversation);
        for (QAction* action : built->actions()) {
            action->setParent(&menu);
            menu.addAction(action);
        }
    };
    list_ = new ConversationListView(std::move(actions), body_, services_.now);
    updater_ = new ConversationListUpdater(*list_, state_.workers(), this);
    dimming_ = new QGraphicsOpacityEffect(list_);
    dimming_->setOpacity(1.0);
    list_->setGraphicsEffect(dimming_);
    list_->setAttachmentFolders(attachmentFolders_);
    body_->addWidget(list_);
    connect(list_, &ConversationListView::selectionChangedTo, this, [this](const QString& id) {
        selectedId_ = id.isEmpty() ? std::nullopt : std::optional<std::string>(id.toStdString());
    });

    connect(&state_.mailLists(), &MailLists::conversationsByMappingChanged, this,
            &SmartFolderMailColumn::refreshBody);
    connect(&state_.notifications(), &Notifications::notificationsChanged, this,
            &SmartFolderMailColumn::refresh);
    connect(&state_.smartFolders(), &SmartFolders::mappingsChanged, this,
            &SmartFolderMailColumn::followMappings);
    connect(&editor_, &MailColumnEditor::changed, this, &SmartFolderMailColumn::refreshBody);
    refresh();
}

SmartFolderMailColumn::~SmartFolderMailColumn() = default;

void SmartFolderMailColumn::followMappings() {
    const auto& mappings = state_.smartFolders().mappings();
    const auto found = std::find_if(mappings.begin(), mappings.end(),
                                    [&](const MappingRecord& record) { return record.id == mapping_.id; });
    if (found != mappings.end()) {
        setMapping(*found);
    }
}

void SmartFolderMailColumn::setMapping(const MappingRecord& mapping) {
    if (mapping == mapping_) {
        return;
    }
    // Replaced before anything is told of it: the refresh, and any refreshBody that the editor's
    // changed signal sets off, read mapping_.
    mapping_ = mapping;
    editor_.update(mapping_);
    summarise_->setMapping(mapping_);
    refresh();
}

void SmartFolderMailColumn::setAttachmentFolders(std::set<std::string> folders) {
    if (folders == attachmentFolders_) {
        return;
    }
    attachmentFolders_ = std::move(folders);
    list_->setAttachmentFolders(attachmentFolders_);
}

void SmartFolderMailColumn::selectConversation(const std::optional<std::string>& id) {
    // Kept here too, so that a choice made while the preview or placeholder shows is handed to the
    // list when it returns.
    selectedId_ = id;
    list_->setSelectedId(id);
}

bool SmartFolderMailColumn::showsPlaceholder() const {
    // The placeholder stays in the stack after mail arrives, so its existence alone does not mean
    // it is showing.
    return placeholder_ && body_->currentWidget() == placeholder_;
}

double SmartFolderMailColumn::listOpacity() const {
    return dimming_->opacity();
}

const AppSnapshot::Conversations& SmartFolderMailColumn::conversations() const {
    // Static, so the reference stays valid after the return for a mapping with no entry.
    static const AppSnapshot::Conversations none;
    const auto& byMapping = state_.mailLists().conversationsByMapping();
    const auto found = byMapping.find(mapping_.id);
    return found == byMapping.end() ? none : found->second;
}

void SmartFolderMailColumn::refresh() {
    refreshBanner();
    refreshBody();
}

void SmartFolderMailColumn::refreshBanner() {
    const auto notification = state_.notifications().notificationAffecting(mapping_);
    // An unchanged notification keeps its banner widget. Past this point the block, if there is
    // one, belongs to the old notification and has to go.
    if (notification == shownNotification_) {
        return;
    }
    shownNotification_ = notification;
    if (bannerBlock_) {
        layout_->removeWidget(bannerBlock_);
        bannerBlock_->deleteLater();
        bannerBlock_ = nullptr;
        banner_ = nullptr;
    }
    if (!notification) {
        return;
    }
    bannerBlock_ = new QWidget(this);
    auto* block = new QVBoxLayout(bannerBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(0);
    auto* padded = new QWidget(bannerBlock_);
    auto* padding = new QVBoxLayout(padded);
    padding->setContentsMargins(16, 8, 16, 8);
    banner_ = new ProblemBanner(*notification, state_, services_.bannerActions, padded);
    padding->addWidget(banner_);
    block->addWidget(padded);
    block->addWidget(new HairlineDivider(Qt::Horizontal, bannerBlock_));
    // Goes in at the body's own index, which pushes the body down: with the tool bar at 0 and the
    // body at 1, the banner takes 1 and the body 2.
    layout_->insertWidget(layout_->indexOf(body_), bannerBlock_);
}

void SmartFolderMailColumn::refreshBody() {
    const SmartFolderForm& form = editor_.form();
    // Both tests must hold: an edit undone back to the saved rule, or one that removes the last
    // label, ends the preview.
    const bool previewing =
        form.ruleDiffers(editor_.saved()) && RulePreviewController::hasLabel(form.savedRule());
    if (previewing) {
        // An existing preview is kept from edit to edit. Without both services none is made and
        // the body keeps its present page.
        if (!preview_ && services_.previewSource && services_.previewPause) {
            preview_ = new RulePreviewColumn(
                editor_, *services_.previewSource, *services_.previewPause,
                [this](const std::string& accountId) { return state_.accounts().accountEmail(accountId); },
                body_);
            body_->addWidget(preview_);
        }
        if (preview_) {
            body_->setCurrentWidget(preview_);
        }
        return;
    }
    if (preview_) {
        // Leaving the preview drops its state; coming back starts afresh.
        body_->removeWidget(preview_);
        preview_->deleteLater();
        preview_ = nullptr;
    }

    const auto& shown = conversations();
    const auto own = state_.notifications().notificationForSmartFolder(mapping_.id);
    // A notification of this Smart Folder that lasts until resolved dims the list to 0.6; anything
    // else restores full opacity.
    dimming_->setOpacity(own && own->lifetime == AppNotification::Lifetime::untilResolved ? 0.6 : 1.0);
    list_->setAccountColors(services_.accountColors ? services_.accountColors(mapping_)
                                                    : std::map<std::string, QColor>{});
    if (shown.empty()) {
        const QString description = mapping_.lastSyncAt
                                        ? QObject::tr("Mail matching the rule appears here.")
                                        : QObject::tr("Mail appears here as Corvane syncs it.");
        // Rebuilt only when the wording changes, as after the first sync; otherwise the same
        // widget is reused.
        if (!placeholder_ || placeholder_->description() != description) {
            if (placeholder_) {
                body_->removeWidget(placeholder_);
                placeholder_->deleteLater();
            }
            placeholder_ = new MailPlaceholder(QStringLiteral("mail-unread"), QObject::tr("No Mail Yet"),
                                               description, std::nullopt, body_);
            body_->addWidget(placeholder_);
        }
        updater_->show({});
        body_->setCurrentWidget(placeholder_);
        return;
    }
    // Every edit and every notification comes through here: the list itself is told apart from
    // the one shown by its address, and any changes are worked out on a worker.
    updater_->show(shown);
    // Given again after each update, as the selection is held here and the rows may have changed.
    list_->setSelectedId(selectedId_);
    body_->setCurrentWidget(list_);
}

QCoro::Task<std::optional<std::string>>
SmartFolderMailColumn::relativePath(const MessageRecord& message) const {
    return state_.mailLists().messageFilePath(message, mapping_);
}

bool SmartFolderMailColumn::canShowInFiles() const {
    // The layout is stored as text, so it is compared with the enum's text form. The path test is
    // what lets showInFiles dereference outputPath.
    return mapping_.layout == toString(MappingLayout::markdownFiles) && mapping_.outputPath.has_value();
}

std::unique_ptr<QMenu> SmartFolderMailColumn::menuFor(const Conversation& conversation) {
    auto menu = std::make_unique<QMenu>(this);
    // The actions run after this call, so they capture a copy, not the caller's reference. The
    // conversation must hold at least one message, since back() of an empty container is
    // undefined.
    const Conversation target = conversation;
    const MessageRecord newest = conversation.messages.back();
    menu->addAction(tr("Open Conversation"), this, [this, target] { open(target); });
    menu->addSeparator();
    QAction* show = menu->addAction(tr("Show in Files"), this, [this, target] { showInFiles(target); });
    show->setEnabled(canShowInFiles());
    menu->addAction(tr("Copy Subject"), this, [this, target] { copySubject(target); });
    QAction* copyPath =
        menu->addAction(tr("Copy Relative Path"), this, [this, target] { copyRelativePath(target); });
    // Enabled once the lookup finds a written file.
    copyPath->setEnabled(false);
    // Action and task are parameters rather than captures: parameters live in the coroutine, while
    // the lambda object is gone after this statement. The QPointer turns null if the menu is
    // deleted before the lookup ends.
    [](QPointer<QAction> action, QCoro::Task<std::optional<std::string>> finding) -> QCoro::Task<> {
        const bool written = (co_await std::move(finding)).has_value();
        if (action) {
            action->setEnabled(written);
        }
    }(copyPath, relativePath(newest));
    return menu;
}

void SmartFolderMailColumn::open(const Conversation& conversation) {
    selectConversation(conversation.id);
    Q_EMIT openConversation(ThreadWindowValue{mapping_.id, conversation.accountId, conversation.threadId});
}

QCoro::Task<> SmartFolderMailColumn::quickLook() {
    if (!selectedId_ || !services_.quickLook) {
        co_return;
    }
    const ConversationList& all = conversations().get();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Conversation& conversation) {
        return conversation.id == *selectedId_;
    });
    if (found == all.end()) {
        co_return;
    }
    QPointer<SmartFolderMailColumn> self(this);
    auto finding = relativePath(found->messages.back());
    const auto path = co_await std::move(finding);
    // Other events can run during the wait: the column may be gone, or a new record may have no
    // output path. The iterator found is not used past it, as the list may have been replaced too.
    if (!self || !path || !mapping_.outputPath || !services_.quickLook) {
        co_return;
    }
    // Linux folders need no security scope: the stored path is the folder.
    const auto file = messageFileInFolder(*path, *mapping_.outputPath);
    if (!file) {
        co_return;
    }
    services_.quickLook->toggle(*file, {});
}

// Taken by value: the copy lives in the coroutine and can outlast the menu action that called it.
QCoro::Task<> SmartFolderMailColumn::showInFiles(Conversation conversation) {
    if (!services_.fileManager || !canShowInFiles()) {
        co_return;
    }
    QPointer<SmartFolderMailColumn> self(this);
    auto finding = relativePath(conversation.messages.back());
    const auto path = co_await std::move(finding);
    // Asked again because setMapping may have run during the wait; without it, the dereferences
    // below could meet a record with no output path.
    if (!self || !services_.fileManager || !canShowInFiles()) {
        co_return;
    }
    if (!path) {
        // No written file yet: show the output folder itself.
        services_.fileManager->reveal(*mapping_.outputPath);
        co_return;
    }
    if (const auto file = messageFileInFolder(*path, *mapping_.outputPath)) {
        services_.fileManager->reveal(*file);
    }
}

void SmartFolderMailColumn::copySubject(const Conversation& conversation) {
    // A missing subject still replaces the clipboard's text, with an empty one; " Hello\n" is
    // copied as "Hello".
    const auto& subject = conversation.messages.back().subject;
    writeToClipboard(subject ? unicode::trimWhitespaceAndNewlines(*subject) : std::string());
}

QCoro::Task<> SmartFolderMailColumn::copyRelativePath(Conversation conversation) {
    auto finding = relativePath(conversation.messages.back());
    // With no path the clipboard keeps what it had. No member is used after the wait, so the
    // column is not checked.
    if (const auto path = co_await std::move(finding)) {
        writeToClipboard(*path);
    }
}

} // namespace corvane
