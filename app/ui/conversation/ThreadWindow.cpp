/*
 * Looks up one conversation by its value and shows it as a scrolling column of rows, or a
 * placeholder when the lookup fails. Changes of state run lookUp; folding, revealing and mode
 * changes go through rebuildColumn, which turns the messages, the open ids and the revealed runs
 * into keyed rows. The column calls back into makeRow and releaseRow for the widgets. Making web
 * views and deleting old views are spread over turns of the event loop, each with a flag that
 * keeps one timer pending. ConversationWindows holds the mode and web profile that its windows
 * share.
 */
#include "app/ui/conversation/ThreadWindow.h"

#include "app/state/Conversation.h"
#include "app/state/LaunchStatus.h"
#include "app/ui/conversation/MessageWebProfile.h"
#include "app/ui/conversation/page/ThreadSegments.h"
#include "app/ui/conversation/ReadingKeys.h"
#include "app/ui/conversation/ThreadGmailMessages.h"
#include "app/ui/conversation/ThreadMessageView.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/FocusRingButton.h"
#include "app/ui/kit/PaletteFollower.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/kit/WindowKeys.h"
#include "app/ui/kit/WindowSize.h"

#include <QActionGroup>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace corvane {
ThreadWindow::ThreadWindow(Services services, std::optional<ThreadWindowValue> value, QWidget* parent)
    : QMainWindow(parent), services_(services), value_(std::move(value)) {
    // Closing deletes the window, which clears the QPointer that ConversationWindows keeps for it;
    // the next request then makes a new window.
    setAttribute(Qt::WA_DeleteOnClose);
    installWindowKeys(this, true);
    setMinimumSize(520, 400);
    fitToScreen(this, services_.launchStatus.settings(), QStringLiteral("conversation"), QSize(760, 820));
    auto* toolbar = addToolBar(tr("View"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // This expanding spacer and its twin after the mode buttons share the free width, which keeps
    // the modes in the middle and the fold button at the right edge.
    auto* leading = new QWidget(toolbar);
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(leading);
    modes_ = new QActionGroup(this);
    modes_->setExclusive(true);
    for (ThreadViewMode mode : {ThreadViewMode::rendered, ThreadViewMode::raw, ThreadViewMode::original}) {
        QAction* action = toolbar->addAction(title(mode));
        action->setCheckable(true);
        action->setChecked(mode == services_.mode.mode());
        action->setData(static_cast<int>(mode));
        action->setToolTip(tr("Show open messages as Corvane wrote them (Rendered, or Raw text), or as they "
                              "were sent (Original)"));
        modes_->addAction(action);
    }
    // QActionGroup emits triggered when the user picks an action, not on setChecked, so the
    // modeChanged handler below can update the checks without calling setMode again.
    connect(modes_, &QActionGroup::triggered, this, [this](QAction* action) {
        services_.mode.setMode(static_cast<ThreadViewMode>(action->data().toInt()));
    });
    connect(&services_.mode, &ThreadViewModeStore::modeChanged, this, [this](ThreadViewMode mode) {
        for (QAction* action : modes_->actions()) {
            action->setChecked(static_cast<ThreadViewMode>(action->data().toInt()) == mode);
        }
        // Open messages measure anew in the new mode: the column makes their rows again.
        if (column_) {
            rebuildColumn();
        }
    });
    auto* trailing = new QWidget(toolbar);
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(trailing);
    foldAction_ = toolbar->addAction(QString(), this, &ThreadWindow::toggleAll);

    connect(&services_.launchStatus.smartFolders(), &SmartFolders::mappingsChanged, this,
            &ThreadWindow::lookUp);
    connect(&services_.launchStatus.mailLists(), &MailLists::conversationsByMappingChanged, this,
            &ThreadWindow::lookUp);
    // The lookup comes last because both of its outcomes end in updateToolbar, which needs
    // foldAction_ to exist.
    lookUp();
}

// Members such as gmail_ are destroyed before the base class deletes child widgets, so leaving the
// central widget to the base would let the views outlive the object they refer to.
ThreadWindow::~ThreadWindow() {
    // Message views hold the window's Gmail messages; they go first.
    delete takeCentralWidget();
}

void ThreadWindow::lookUp() {
    // Both pointers lead into lists owned by the services, so they are used only during this call;
    // showConversation copies what the window keeps.
    const MappingRecord* mapping = nullptr;
    const Conversation* conversation = nullptr;
    if (value_) {
        for (const MappingRecord& candidate : services_.launchStatus.smartFolders().mappings()) {
            if (candidate.id == value_->mappingId) {
                mapping = &candidate;
                break;
            }
        }
        if (mapping) {
            const auto& byMapping = services_.launchStatus.mailLists().conversationsByMapping();
            // A mapping without a list of conversations leaves the conversation null and so shows
            // the placeholder, as a missing mapping or value does.
            if (const auto list = byMapping.find(mapping->id); list != byMapping.end()) {
                for (const Conversation& candidate : list->second) {
                    if (candidate.id == value_->conversationId()) {
                        conversation = &candidate;
                        break;
                    }
                }
            }
        }
    }
    if (mapping && conversation) {
        showConversation(*mapping, *conversation);
    } else {
        showPlaceholder();
    }
}

void ThreadWindow::showPlaceholder() {
    // A central widget without gmail_ means the placeholder is already up, so repeated state
    // changes don't build it again. The first call from the constructor has no central widget yet
    // and goes on.
    if (!gmail_ && centralWidget()) {
        return;
    }
    entries_.clear();
    // The views refer to *gmail_, so the widget tree goes before the reset on the next line.
    delete takeCentralWidget();
    gmail_.reset();
    // With the open ids forgotten, a conversation that comes back starts again with just its
    // newest message open.
    expanded_.clear();
    revealedRuns_.clear();
    mapping_.reset();
    messages_.clear();
    scroll_ = nullptr;
    column_ = nullptr;
    auto* placeholder = new QWidget(this);
    auto* layout = new QVBoxLayout(placeholder);
    layout->addStretch(1);
    auto* icon = new QLabel(placeholder);
    showSymbol(icon,
               symbolicIcon(QIcon::fromTheme("mail-message-new-symbolic", QIcon::fromTheme("mail-unread"))),
               QSize(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto* label = new QLabel(tr("Conversation Not Available"), placeholder);
    QFont large = label->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    large.setWeight(QFont::DemiBold);
    label->setFont(large);
    label->setAlignment(Qt::AlignCenter);
    auto* description = new QLabel(tr("It’s no longer in this Smart Folder."), placeholder);
    description->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addWidget(label);
    layout->addWidget(description);
    layout->addStretch(1);
    setCentralWidget(placeholder);
    setWindowTitle(tr("Conversation"));
    updateToolbar();
}

void ThreadWindow::showConversation(const MappingRecord& mapping, const Conversation& conversation) {
    // gmail_ is null on the first show and after a placeholder; only then are the widgets built.
    // Later lookups keep the scroll position's widgets, the open ids and the revealed runs, and
    // refresh the data and the rows.
    const bool fresh = !gmail_;
    mapping_ = mapping;
    messages_ = conversation.messages.copies();
    senderCount_ = conversation.senders.size();
    subject_ = conversation.subject;
    setWindowTitle(QString::fromStdString(subject_));
    if (fresh) {
        delete takeCentralWidget();
        gmail_ = std::make_unique<ThreadGmailMessages>(services_.launchStatus.signIn().gmailService(),
                                                       services_.launchStatus.workers());
        scroll_ = new QScrollArea(this);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setBackgroundRole(QPalette::Base);
        viewport_ = scroll_->viewport();
        viewport_->installEventFilter(this);
        // The keys that read a page reach the scroll area from anywhere in the column.
        scroll_->installEventFilter(this);
        scroll_->setFocusPolicy(Qt::StrongFocus);
        // Scrolling, and rows that change the column's height, both change which pages lie near
        // the visible part, so either one asks for another pass.
        connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ThreadWindow::queueWebViews);
        connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ThreadWindow::queueWebViews);
        auto* header = new QWidget;
        auto* headerLayout = new QVBoxLayout(header);
        headerLayout->setContentsMargins(24, 28, 24, 20);
        headerLayout->setSpacing(6);
        subjectLabel_ = new ElidedLabel(header);
        QFont title = subjectLabel_->font();
        title.setPointSizeF(title.pointSizeF() * 1.6);
        title.setWeight(QFont::DemiBold);
        subjectLabel_->setFont(title);
        subtitleLabel_ = new ElidedLabel(header);
        headerLayout->addWidget(subjectLabel_);
        headerLayout->addWidget(subtitleLabel_);
        column_ = new ThreadColumn(
            *scroll_, header,
            [this](const ThreadColumn::Row& row, QWidget* kept) { return makeRow(row, kept); },
            [this](const ThreadColumn::Row&, QWidget* widget) { releaseRow(widget); });
        // Until measured: a folded header, an open message of a few lines, the button's band.
        column_->setEstimate("folded", 64);
        // These names have to match the row.kind values that rebuildColumn writes, such as
        // "open-raw", or the estimate would not belong to any row.
        for (ThreadViewMode mode :
             {ThreadViewMode::rendered, ThreadViewMode::raw, ThreadViewMode::original}) {
            column_->setEstimate("open-" + rawValue(mode).toStdString(), 240);
        }
        column_->setEstimate("more", 46);
        setCentralWidget(scroll_);
        scroll_->setFocus();
        // The newest message is the last in the list; the check for an empty list guards the call
        // to back().
        if (expanded_.empty() && !messages_.empty()) {
            expanded_.insert(messages_.back().messageId);
        }
        if (messages_.size() >= 2) {
            // The rows are set only by rebuildColumn at the end of this method, so the scroll
            // waits for the next turn. A single message needs no scrolling.
            QTimer::singleShot(0, this, &ThreadWindow::scrollToNewest);
        }
    }
    subjectLabel_->setFullText(QString::fromStdString(subject_));
    subtitleLabel_->setFullText(
        QString::fromStdString(threadSubtitle(messages_.size(), senderCount_, mapping.displayName)));
    if (column_) {
        for (QWidget* widget : column_->widgets()) {
            if (auto* view = qobject_cast<ThreadMessageView*>(widget)) {
                // makeRow gives a kept view only its mode and fold state, so a changed mapping has
                // to reach the existing views here.
                view->setMapping(mapping);
            }
        }
    }
    rebuildColumn();
}

// Every change to what the column shows ends here. The rows are described afresh each time, and
// their stable keys let the column match them to widgets it already has.
void ThreadWindow::rebuildColumn() {
    entries_.clear();
    std::vector<ThreadColumn::Row> rows;
    const std::string mode = rawValue(services_.mode.mode()).toStdString();
    for (ThreadColumnEntry& entry : threadColumn(threadSegments(messages_, expanded_), revealedRuns_)) {
        ThreadColumn::Row row;
        if (entry.kind == ThreadColumnEntry::Kind::moreMessages) {
            row.key = "more-" + entry.runFirstMessageId;
            row.kind = "more";
            // The height key names everything the height depends on besides the width. A run with
            // first id "m4" and 12 hidden messages gives "more-m4|12", and message "m9" open as
            // raw text gives "m9|open-raw", so folding or a new mode doesn't reuse the old height.
            row.heightKey = row.key + "|" + std::to_string(entry.hiddenCount);
        } else {
            row.key = entry.message.messageId;
            row.kind = entry.isExpanded ? "open-" + mode : "folded";
            row.heightKey = row.key + "|" + row.kind;
        }
        // The entry is moved only after its fields are read, and its key is copied before the row
        // itself moves. The map must be filled before setRows, because makeRow finds entries with
        // at(), which throws on an unknown key.
        entries_.emplace(row.key, std::move(entry));
        rows.push_back(std::move(row));
    }
    column_->setRows(std::move(rows));
    updateToolbar();
    queueWebViews();
}

QWidget* ThreadWindow::makeRow(const ThreadColumn::Row& row, QWidget* kept) {
    const ThreadColumnEntry& entry = entries_.at(row.key);
    if (entry.kind == ThreadColumnEntry::Kind::moreMessages) {
        return makeMoreMessagesBand(entry);
    }
    // The cast gives null both for no kept widget and for one that isn't a message view; either
    // way a new view is made.
    auto* view = qobject_cast<ThreadMessageView*>(kept);
    if (!view) {
        view = makeView(entry.message);
    }
    // Set on kept views too, since one may have been out of the column while the mode or its fold
    // state changed.
    view->setMode(services_.mode.mode());
    view->setExpanded(entry.isExpanded);
    return view;
}

void ThreadWindow::releaseRow(QWidget* widget) {
    if (auto* view = qobject_cast<ThreadMessageView*>(widget)) {
        endView(view);
        return;
    }
    // A "more messages" band: made again when its row comes back.
    widget->hide();
    // The release can follow from a click on this band's own button, through revealRun and
    // rebuildColumn. Deferred deletion keeps the button alive until its signal has returned.
    widget->deleteLater();
}

QWidget* ThreadWindow::makeMoreMessagesBand(const ThreadColumnEntry& entry) {
    auto* band = new QWidget;
    auto* layout = new QHBoxLayout(band);
    layout->setContentsMargins(0, 8, 0, 8);
    auto* button = new FocusRingButton(QLocale().toString(entry.hiddenCount) + tr(" more messages"), band);
    button->setFlat(true);
    button->setToolTip(tr("Show the ") + QLocale().toString(entry.hiddenCount) + tr(" folded messages"));
    // The id is captured by value because rebuildColumn clears entries_, and the entry this
    // reference points to goes with it.
    connect(button, &QPushButton::clicked, this, [this, id = entry.runFirstMessageId] { revealRun(id); });
    layout->addWidget(button, 0, Qt::AlignCenter);
    return band;
}

// Needs gmail_ and mapping_ to be set, which showConversation does before it creates the column.
ThreadMessageView* ThreadWindow::makeView(const MessageRecord& message) {
    auto* view = new ThreadMessageView({services_.launchStatus, *gmail_, services_.web, services_.opener},
                                       message, *mapping_, column_);
    view->setWebViewsOnDemand(true);
    connect(view, &ThreadMessageView::webViewWanted, this, &ThreadWindow::queueWebViews);
    // The id is a copy because each lookup replaces messages_, while the view may live on.
    connect(view, &ThreadMessageView::toggleRequested, this, [this, id = message.messageId] { toggle(id); });
    return view;
}

void ThreadWindow::endView(ThreadMessageView* view) {
    // Ending a view ends its web view, a few milliseconds each: folding a long thread would
    // stall the window. Hidden now, they go a few each turn.
    view->hide();
    // The queue holds QPointers, so a view that its parent deletes first leaves a null entry
    // instead of a dangling one.
    endingViews_.push_back(view);
    if (!endingQueued_) {
        endingQueued_ = true;
        QTimer::singleShot(0, this, &ThreadWindow::endSomeViews);
    }
}

void ThreadWindow::endSomeViews() {
    endingQueued_ = false;
    // Only real deletions count towards the limit; null entries are dropped for free. Ten live
    // views go in turns of 4, 4 and 2.
    for (std::size_t ended = 0; ended < viewsEndedPerTurn && !endingViews_.empty();) {
        const QPointer<ThreadMessageView> view = endingViews_.front();
        endingViews_.pop_front();
        if (view) {
            delete view;
            ++ended;
        }
    }
    if (!endingViews_.empty() && !endingQueued_) {
        endingQueued_ = true;
        QTimer::singleShot(0, this, &ThreadWindow::endSomeViews);
    }
}

// Many scroll, resize and view signals can arrive in one turn; the flag folds them into a single
// pass.
void ThreadWindow::queueWebViews() {
    if (webViewsQueued_) {
        return;
    }
    webViewsQueued_ = true;
    // Queued, so that the layout has placed what the last turn added.
    QTimer::singleShot(0, this, &ThreadWindow::allowWebViewsNearView);
}

void ThreadWindow::allowWebViewsNearView() {
    // Cleared before the work, so that a request raised during this pass can queue the next one.
    webViewsQueued_ = false;
    // The window may have gone over to the placeholder between the queueing and this turn.
    if (!scroll_ || !scroll_->widget()) {
        return;
    }
    // A screenful above and below what shows, so a page is mostly ready when scrolled to.
    const int height = scroll_->viewport()->height();
    // With a viewport 800 high scrolled to 1000, the visible part is 1000 to 1800 and the range
    // taken is 200 to 2600.
    const int top = scroll_->verticalScrollBar()->value() - height;
    const int bottom = scroll_->verticalScrollBar()->value() + 2 * height;
    // Making a web view costs a few milliseconds of the GUI thread; a few per turn, nearest first.
    constexpr int perTurn = 2;
    std::vector<std::pair<int, ThreadMessageView*>> waiting;
    for (ThreadMessageView* view : messageViews()) {
        // The column keeps some hidden views for the reader's return; they get no web view while
        // hidden.
        if (!view->waitsForWebView() || !view->isVisible()) {
            continue;
        }
        const int y = view->mapTo(scroll_->widget(), QPoint(0, 0)).y();
        if (y + view->height() < top || y > bottom) {
            continue;
        }
        const int visibleTop = scroll_->verticalScrollBar()->value();
        // Distance is the gap to the nearer edge of the visible part, or 0 on overlap. With 1000
        // to 1800 visible, a view ending at 900 and one starting at 1900 are both 100 away.
        const int distance = y + view->height() < visibleTop ? visibleTop - (y + view->height())
                             : y > visibleTop + height       ? y - (visibleTop + height)
                                                             : 0;
        waiting.emplace_back(distance, view);
    }
    // A stable sort leaves views at equal distance in message order, the order messageViews gives.
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t index = 0; index < waiting.size() && index < perTurn; ++index) {
        waiting[index].second->allowWebView();
    }
    // Five waiting views get two pages now and another pass later, which measures positions again
    // because the new pages may have moved the rows or the reader may have scrolled.
    if (waiting.size() > perTurn) {
        queueWebViews();
    }
}

bool ThreadWindow::eventFilter(QObject* watched, QEvent* event) {
    // Compared by address only: the viewport also reports while the scroll area is destroyed.
    if (watched == viewport_ && event->type() == QEvent::Resize) {
        queueWebViews();
    }
    if (scroll_ && watched == scroll_ && event->type() == QEvent::KeyPress &&
        scrollForReadingKey(*scroll_->verticalScrollBar(), scroll_->viewport()->height(),
                            *static_cast<QKeyEvent*>(event))) {
        // Consuming the key stops the scroll area from handling it a second time.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void ThreadWindow::keyPressEvent(QKeyEvent* event) {
    // With nothing focused the window itself has the key.
    if (scroll_ &&
        scrollForReadingKey(*scroll_->verticalScrollBar(), scroll_->viewport()->height(), *event)) {
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool ThreadWindow::allOpen() const {
    return expanded_.size() == messages_.size();
}

bool ThreadWindow::isBuildingColumn() const {
    return column_ && column_->isBuilding();
}

// Walks the messages rather than the column's widgets to get message order; a message whose row
// has no view at present is left out.
std::vector<ThreadMessageView*> ThreadWindow::messageViews() const {
    std::vector<ThreadMessageView*> views;
    if (!column_) {
        return views;
    }
    for (const MessageRecord& message : messages_) {
        if (auto* view = qobject_cast<ThreadMessageView*>(column_->widget(message.messageId))) {
            views.push_back(view);
        }
    }
    return views;
}

void ThreadWindow::toggle(const std::string& messageId) {
    // erase returns how many ids it removed, so 0 means the message was folded and has to be
    // opened.
    if (!expanded_.erase(messageId)) {
        expanded_.insert(messageId);
    }
    rebuildColumn();
}

// A revealed run stays revealed through folding, mode changes and lookups, until the placeholder
// clears the set.
void ThreadWindow::revealRun(const std::string& firstMessageId) {
    revealedRuns_.insert(firstMessageId);
    rebuildColumn();
}

void ThreadWindow::toggleAll() {
    // Folding leaves the newest message open rather than none. An empty list gives an empty set,
    // since back() needs an element.
    if (allOpen()) {
        expanded_ =
            messages_.empty() ? std::set<std::string>{} : std::set<std::string>{messages_.back().messageId};
    } else {
        expanded_.clear();
        for (const MessageRecord& message : messages_) {
            expanded_.insert(message.messageId);
        }
    }
    rebuildColumn();
}

// The fold button shows only for a conversation of two or more messages; with one there are no
// earlier messages to fold.
void ThreadWindow::updateToolbar() {
    const bool shown = gmail_ && messages_.size() >= 2;
    foldAction_->setVisible(shown);
    if (!shown) {
        return;
    }
    const bool open = allOpen();
    foldAction_->setText(open ? tr("Fold Earlier Messages") : tr("Show All Messages"));
    foldAction_->setToolTip(open ? tr("Fold the earlier messages") : tr("Open every message"));
}

// Runs from a timer, so the column may be gone or the messages empty by now.
void ThreadWindow::scrollToNewest() {
    if (column_ && !messages_.empty()) {
        column_->scrollToRow(messages_.back().messageId);
    }
}

ConversationWindows::ConversationWindows(LaunchStatus& launchStatus, DesktopOpener& opener, QObject* parent)
    : QObject(parent), launchStatus_(launchStatus), opener_(opener),
      mode_(std::make_unique<ThreadViewModeStore>()), web_(std::make_unique<MessageWebProfile>()) {}

// The windows hold references to the mode store and the web profile, so they are deleted before
// those members. A closed window's pointer is null, and deleting it does nothing.
ConversationWindows::~ConversationWindows() {
    for (auto& [value, window] : windows_) {
        delete window;
    }
}

void ConversationWindows::openConversation(const ThreadWindowValue& value) {
    // A value not seen before gets a null entry here, and a closed window has left one behind, so
    // both cases lead to a new window.
    QPointer<ThreadWindow>& window = windows_[value];
    if (!window) {
        window = new ThreadWindow({launchStatus_, *mode_, *web_, opener_}, value);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

// Null means the value was never opened or its window has closed. Unlike openConversation, the
// search adds no entry.
ThreadWindow* ConversationWindows::window(const ThreadWindowValue& value) const {
    const auto found = windows_.find(value);
    return found == windows_.end() ? nullptr : found->second.data();
}

} // namespace corvane
