#include "app/ui/conversation/ThreadWindow.h"

#include "app/state/Conversation.h"
#include "app/state/LaunchStatus.h"
#include "app/ui/conversation/MessageWebProfile.h"
#include "app/ui/conversation/page/ThreadSegments.h"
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
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace corvane {
namespace {

QWidget* divider(QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(24, 0, 24, 0);
    auto* line = new QFrame(holder);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    followPalette(line, [line] {
        QPalette palette = line->palette();
        palette.setColor(QPalette::WindowText, line->parentWidget()->palette().color(QPalette::Midlight));
        line->setPalette(palette);
    });
    layout->addWidget(line);
    return holder;
}

} // namespace

ThreadWindow::ThreadWindow(Services services, std::optional<ThreadWindowValue> value, QWidget* parent)
    : QMainWindow(parent), services_(services), value_(std::move(value)) {
    setAttribute(Qt::WA_DeleteOnClose);
    installWindowKeys(this, true);
    setMinimumSize(520, 400);
    fitToScreen(this, services_.launchStatus.settings(), QStringLiteral("conversation"), QSize(760, 820));
    auto* toolbar = addToolBar(tr("View"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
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
    connect(modes_, &QActionGroup::triggered, this, [this](QAction* action) {
        services_.mode.setMode(static_cast<ThreadViewMode>(action->data().toInt()));
    });
    connect(&services_.mode, &ThreadViewModeStore::modeChanged, this, [this](ThreadViewMode mode) {
        for (QAction* action : modes_->actions()) {
            action->setChecked(static_cast<ThreadViewMode>(action->data().toInt()) == mode);
        }
        for (ThreadMessageView* view : messageViews()) {
            view->setMode(mode);
        }
    });
    auto* trailing = new QWidget(toolbar);
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(trailing);
    foldAction_ = toolbar->addAction(QString(), this, &ThreadWindow::toggleAll);

    connect(&services_.launchStatus, &LaunchStatus::mappingsChanged, this, &ThreadWindow::lookUp);
    connect(&services_.launchStatus, &LaunchStatus::conversationsByMappingChanged, this,
            &ThreadWindow::lookUp);
    lookUp();
}

ThreadWindow::~ThreadWindow() {
    // Message views hold the window's Gmail messages; they go first.
    delete takeCentralWidget();
}

void ThreadWindow::lookUp() {
    const MappingRecord* mapping = nullptr;
    const Conversation* conversation = nullptr;
    if (value_) {
        for (const MappingRecord& candidate : services_.launchStatus.mappings()) {
            if (candidate.id == value_->mappingId) {
                mapping = &candidate;
                break;
            }
        }
        if (mapping) {
            const auto& byMapping = services_.launchStatus.conversationsByMapping();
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
    if (!gmail_ && centralWidget()) {
        return;
    }
    views_.clear();
    pendingViews_.clear();
    pendingFolds_.clear();
    delete takeCentralWidget();
    gmail_.reset();
    expanded_.clear();
    revealedRuns_.clear();
    mapping_.reset();
    messages_.clear();
    scroll_ = nullptr;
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
    const bool fresh = !gmail_;
    mapping_ = mapping;
    messages_ = conversation.messages.copies();
    senderCount_ = conversation.senders.size();
    subject_ = conversation.subject;
    setWindowTitle(QString::fromStdString(subject_));
    if (fresh) {
        delete takeCentralWidget();
        gmail_ = std::make_unique<ThreadGmailMessages>(services_.launchStatus.gmailService(),
                                                       services_.launchStatus.workers());
        scroll_ = new QScrollArea(this);
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setBackgroundRole(QPalette::Base);
        viewport_ = scroll_->viewport();
        viewport_->installEventFilter(this);
        connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &ThreadWindow::queueWebViews);
        connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ThreadWindow::queueWebViews);
        auto* page = new QWidget(scroll_);
        page->setBackgroundRole(QPalette::Base);
        page->setAutoFillBackground(true);
        auto* centring = new QHBoxLayout(page);
        centring->setContentsMargins(0, 0, 0, 0);
        column_ = new QWidget(page);
        column_->setMaximumWidth(780);
        centring->addWidget(column_);
        auto* outer = new QVBoxLayout(column_);
        outer->setContentsMargins(0, 0, 0, 24);
        outer->setSpacing(0);
        auto* header = new QWidget(column_);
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
        outer->addWidget(header);
        auto* entries = new QWidget(column_);
        columnLayout_ = new QVBoxLayout(entries);
        columnLayout_->setContentsMargins(0, 0, 0, 0);
        columnLayout_->setSpacing(0);
        outer->addWidget(entries);
        outer->addStretch(1);
        scroll_->setWidget(page);
        setCentralWidget(scroll_);
        if (expanded_.empty() && !messages_.empty()) {
            expanded_.insert(messages_.back().messageId);
        }
        if (messages_.size() >= 2) {
            QTimer::singleShot(0, this, &ThreadWindow::scrollToNewest);
        }
    }
    subjectLabel_->setFullText(QString::fromStdString(subject_));
    subtitleLabel_->setFullText(
        QString::fromStdString(threadSubtitle(messages_.size(), senderCount_, mapping.displayName)));
    for (auto& [id, view] : views_) {
        if (view) {
            view->setMapping(mapping);
        }
    }
    rebuildColumn();
}

void ThreadWindow::rebuildColumn() {
    // Views are kept across rebuilds, so a message keeps its read file and page.
    while (QLayoutItem* item = columnLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            if (qobject_cast<ThreadMessageView*>(widget)) {
                widget->hide();
            } else {
                delete widget;
            }
        }
        delete item;
    }
    std::set<std::string> shown;
    std::vector<std::pair<ThreadMessageView*, bool>> unfolding;
    const auto entries = threadColumn(threadSegments(messages_, expanded_), revealedRuns_);
    // Each view costs a little of the GUI thread to make and lay out: a few now, many over turns.
    pendingViews_.clear();
    std::size_t newViews = 0;
    for (const ThreadColumnEntry& entry : entries) {
        if (entry.kind != ThreadColumnEntry::Kind::moreMessages) {
            const auto found = views_.find(entry.message.messageId);
            newViews += found == views_.end() || !found->second ? 1 : 0;
        }
    }
    for (const ThreadColumnEntry& entry : entries) {
        columnLayout_->addWidget(divider(column_));
        if (entry.kind == ThreadColumnEntry::Kind::moreMessages) {
            auto* band = new QWidget(column_);
            auto* layout = new QHBoxLayout(band);
            layout->setContentsMargins(0, 8, 0, 8);
            auto* button =
                new FocusRingButton(QLocale().toString(entry.hiddenCount) + tr(" more messages"), band);
            button->setFlat(true);
            button->setToolTip(tr("Show the ") + QLocale().toString(entry.hiddenCount) +
                               tr(" folded messages"));
            connect(button, &QPushButton::clicked, this,
                    [this, id = entry.runFirstMessageId] { revealRun(id); });
            layout->addWidget(button, 0, Qt::AlignCenter);
            columnLayout_->addWidget(band);
            continue;
        }
        QPointer<ThreadMessageView>& view = views_[entry.message.messageId];
        shown.insert(entry.message.messageId);
        if (!view && newViews > viewsPerTurn) {
            // Made on a later turn; until then a band of a folded header's height holds its place.
            auto* waiting = new QWidget(column_);
            waiting->setFixedHeight(64);
            columnLayout_->addWidget(waiting);
            pendingViews_.push_back({waiting, entry.message, entry.isExpanded});
            continue;
        }
        if (!view) {
            view = makeView(entry.message);
        }
        if (view->isExpanded() != entry.isExpanded) {
            unfolding.emplace_back(view.data(), entry.isExpanded);
        }
        view->show();
        columnLayout_->addWidget(view);
    }
    pendingFolds_.clear();
    if (unfolding.size() <= foldsPerTurn) {
        for (const auto& [view, expanded] : unfolding) {
            view->setExpanded(expanded);
        }
    } else {
        // Opening or folding a message builds its header and body: many at once would stall the
        // window, so the ones nearest the visible part go first, a few each turn.
        const int visibleTop = scroll_->verticalScrollBar()->value();
        const int visibleBottom = visibleTop + scroll_->viewport()->height();
        auto distance = [&](ThreadMessageView* view) {
            const int y = view->mapTo(scroll_->widget(), QPoint(0, 0)).y();
            return y + view->height() < visibleTop ? visibleTop - (y + view->height())
                   : y > visibleBottom             ? y - visibleBottom
                                                   : 0;
        };
        std::stable_sort(unfolding.begin(), unfolding.end(),
                         [&](const auto& a, const auto& b) { return distance(a.first) < distance(b.first); });
        for (const auto& [view, expanded] : unfolding) {
            pendingFolds_.emplace_back(view, expanded);
        }
        applyPendingFolds();
    }
    std::vector<QPointer<ThreadMessageView>> gone;
    for (auto it = views_.begin(); it != views_.end();) {
        if (!shown.contains(it->first) || (!it->second && !isPendingView(it->first))) {
            if (it->second) {
                gone.push_back(it->second);
            }
            it = views_.erase(it);
        } else {
            ++it;
        }
    }
    endViews(std::move(gone));
    updateToolbar();
    queueWebViews();
    queuePendingViews();
}

ThreadMessageView* ThreadWindow::makeView(const MessageRecord& message) {
    auto* view = new ThreadMessageView({services_.launchStatus, *gmail_, services_.web, services_.opener},
                                       message, *mapping_, column_);
    view->setWebViewsOnDemand(true);
    connect(view, &ThreadMessageView::webViewWanted, this, &ThreadWindow::queueWebViews);
    view->setMode(services_.mode.mode());
    connect(view, &ThreadMessageView::toggleRequested, this, [this, id = message.messageId] { toggle(id); });
    return view;
}

bool ThreadWindow::isPendingView(const std::string& messageId) const {
    return std::any_of(pendingViews_.begin(), pendingViews_.end(),
                       [&](const PendingView& pending) { return pending.message.messageId == messageId; });
}

void ThreadWindow::makePendingViews() {
    viewsQueued_ = false;
    if (pendingViews_.empty() || !scroll_) {
        return;
    }
    // Nearest the visible part first.
    const int visibleTop = scroll_->verticalScrollBar()->value();
    const int visibleBottom = visibleTop + scroll_->viewport()->height();
    auto distance = [&](const PendingView& pending) {
        if (!pending.placeholder) {
            return 0;
        }
        const int y = pending.placeholder->mapTo(scroll_->widget(), QPoint(0, 0)).y();
        const int bottom = y + pending.placeholder->height();
        return bottom < visibleTop ? visibleTop - bottom : y > visibleBottom ? y - visibleBottom : 0;
    };
    std::stable_sort(pendingViews_.begin(), pendingViews_.end(),
                     [&](const PendingView& a, const PendingView& b) { return distance(a) < distance(b); });
    for (std::size_t made = 0; made < viewsPerTurn && !pendingViews_.empty(); ++made) {
        PendingView pending = std::move(pendingViews_.front());
        pendingViews_.pop_front();
        if (!pending.placeholder) {
            continue;
        }
        ThreadMessageView* view = makeView(pending.message);
        views_[pending.message.messageId] = view;
        view->setExpanded(pending.expanded);
        delete columnLayout_->replaceWidget(pending.placeholder, view);
        delete pending.placeholder;
        view->show();
    }
    if (!pendingViews_.empty()) {
        queuePendingViews();
    }
}

void ThreadWindow::queuePendingViews() {
    if (!viewsQueued_) {
        viewsQueued_ = true;
        QTimer::singleShot(0, this, &ThreadWindow::makePendingViews);
    }
}

void ThreadWindow::applyPendingFolds() {
    std::size_t applied = 0;
    while (!pendingFolds_.empty() && applied < foldsPerTurn) {
        const auto [view, expanded] = pendingFolds_.front();
        pendingFolds_.pop_front();
        if (view) {
            view->setExpanded(expanded);
            ++applied;
        }
    }
    if (!pendingFolds_.empty() && !foldsQueued_) {
        foldsQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            foldsQueued_ = false;
            applyPendingFolds();
        });
    }
}

void ThreadWindow::endViews(std::vector<QPointer<ThreadMessageView>> views) {
    if (views.size() <= viewsEndedPerTurn && endingViews_.empty()) {
        for (const QPointer<ThreadMessageView>& view : views) {
            delete view;
        }
        return;
    }
    // Ending a view ends its web view, a few milliseconds each: folding a long thread would
    // stall the window. Hidden now, they go a few each turn.
    for (const QPointer<ThreadMessageView>& view : views) {
        if (view) {
            view->hide();
            endingViews_.push_back(view);
        }
    }
    endSomeViews();
}

void ThreadWindow::endSomeViews() {
    endingQueued_ = false;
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

void ThreadWindow::queueWebViews() {
    if (webViewsQueued_) {
        return;
    }
    webViewsQueued_ = true;
    // Queued, so that the layout has placed what the last turn added.
    QTimer::singleShot(0, this, &ThreadWindow::allowWebViewsNearView);
}

void ThreadWindow::allowWebViewsNearView() {
    webViewsQueued_ = false;
    if (!scroll_ || !scroll_->widget()) {
        return;
    }
    // A screenful above and below what shows, so a page is mostly ready when scrolled to.
    const int height = scroll_->viewport()->height();
    const int top = scroll_->verticalScrollBar()->value() - height;
    const int bottom = scroll_->verticalScrollBar()->value() + 2 * height;
    // Making a web view costs a few milliseconds of the GUI thread; a few per turn, nearest first.
    constexpr int perTurn = 2;
    std::vector<std::pair<int, ThreadMessageView*>> waiting;
    for (ThreadMessageView* view : messageViews()) {
        if (!view->waitsForWebView() || !view->isVisible()) {
            continue;
        }
        const int y = view->mapTo(scroll_->widget(), QPoint(0, 0)).y();
        if (y + view->height() < top || y > bottom) {
            continue;
        }
        const int visibleTop = scroll_->verticalScrollBar()->value();
        const int distance = y + view->height() < visibleTop ? visibleTop - (y + view->height())
                             : y > visibleTop + height       ? y - (visibleTop + height)
                                                             : 0;
        waiting.emplace_back(distance, view);
    }
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t index = 0; index < waiting.size() && index < perTurn; ++index) {
        waiting[index].second->allowWebView();
    }
    if (waiting.size() > perTurn) {
        queueWebViews();
    }
}

bool ThreadWindow::eventFilter(QObject* watched, QEvent* event) {
    // Compared by address only: the viewport also reports while the scroll area is destroyed.
    if (watched == viewport_ && event->type() == QEvent::Resize) {
        queueWebViews();
    }
    return QMainWindow::eventFilter(watched, event);
}

bool ThreadWindow::allOpen() const {
    return expanded_.size() == messages_.size();
}

std::vector<ThreadMessageView*> ThreadWindow::messageViews() const {
    std::vector<ThreadMessageView*> views;
    for (const MessageRecord& message : messages_) {
        if (const auto found = views_.find(message.messageId); found != views_.end() && found->second) {
            views.push_back(found->second);
        }
    }
    return views;
}

void ThreadWindow::toggle(const std::string& messageId) {
    if (!expanded_.erase(messageId)) {
        expanded_.insert(messageId);
    }
    rebuildColumn();
}

void ThreadWindow::revealRun(const std::string& firstMessageId) {
    revealedRuns_.insert(firstMessageId);
    rebuildColumn();
}

void ThreadWindow::toggleAll() {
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

void ThreadWindow::scrollToNewest() {
    if (!scroll_ || messages_.empty()) {
        return;
    }
    const auto found = views_.find(messages_.back().messageId);
    if (found == views_.end() || !found->second) {
        return;
    }
    scroll_->widget()->adjustSize();
    const QPoint top = found->second->mapTo(scroll_->widget(), QPoint(0, 0));
    scroll_->verticalScrollBar()->setValue(top.y());
}

ConversationWindows::ConversationWindows(LaunchStatus& launchStatus, DesktopOpener& opener, QObject* parent)
    : QObject(parent), launchStatus_(launchStatus), opener_(opener),
      mode_(std::make_unique<ThreadViewModeStore>()), web_(std::make_unique<MessageWebProfile>()) {}

ConversationWindows::~ConversationWindows() {
    for (auto& [value, window] : windows_) {
        delete window;
    }
}

void ConversationWindows::openConversation(const ThreadWindowValue& value) {
    QPointer<ThreadWindow>& window = windows_[value];
    if (!window) {
        window = new ThreadWindow({launchStatus_, *mode_, *web_, opener_}, value);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

ThreadWindow* ConversationWindows::window(const ThreadWindowValue& value) const {
    const auto found = windows_.find(value);
    return found == windows_.end() ? nullptr : found->second.data();
}

} // namespace corvane
