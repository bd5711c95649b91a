#pragma once

#include "app/state/ThreadWindowValue.h"
#include "app/ui/conversation/page/ThreadSegments.h"
#include "app/ui/conversation/ThreadColumn.h"
#include "app/ui/conversation/ThreadViewMode.h"
#include "core/model/Records.h"

#include <QMainWindow>
#include <QPointer>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QActionGroup;
class QLabel;
class QScrollArea;
class QToolButton;

namespace corvane {

class DesktopOpener;
class ElidedLabel;
class LaunchStatus;
class MessageWebProfile;
class ThreadGmailMessages;
class ThreadMessageView;
struct Conversation;

// One conversation in a window of its own: a header, then its messages oldest first with the
// newest open and long folded runs shortened, in the stored view mode. It looks the Smart Folder
// and the conversation up again whenever the state changes, and shows "Conversation Not
// Available" while either is gone.
class ThreadWindow final : public QMainWindow {
    Q_OBJECT

public:
    struct Services {
        LaunchStatus& launchStatus;
        ThreadViewModeStore& mode;
        MessageWebProfile& web;
        DesktopOpener& opener;
    };

    ThreadWindow(Services services, std::optional<ThreadWindowValue> value, QWidget* parent = nullptr);
    ~ThreadWindow() override;

    const std::optional<ThreadWindowValue>& value() const { return value_; }
    bool showsConversation() const { return gmail_ != nullptr; }
    const std::set<std::string>& expanded() const { return expanded_; }
    bool allOpen() const;
    // The message views the column holds, in message order: those near the visible part, and a
    // few hidden ones kept for when the reader comes back.
    std::vector<ThreadMessageView*> messageViews() const;
    // Whether rows near the visible part still wait for their views.
    bool isBuildingColumn() const;
    ThreadGmailMessages* gmail() const { return gmail_.get(); }
    QScrollArea* scrollArea() const { return scroll_; }
    ThreadColumn* column() const { return column_; }

    void toggle(const std::string& messageId);
    void revealRun(const std::string& firstMessageId);
    void toggleAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void lookUp();
    void showPlaceholder();
    void showConversation(const MappingRecord& mapping, const Conversation& conversation);
    void rebuildColumn();
    void updateToolbar();
    void scrollToNewest();
    // Lets the open messages near the visible part make their web views, a few each turn of
    // the event loop, so that opening many at once never stalls the window.
    void queueWebViews();
    void allowWebViewsNearView();
    // The widget of a column row: the message's view (kept or new) in the entry's state, or a
    // "more messages" band.
    QWidget* makeRow(const ThreadColumn::Row& row, QWidget* kept);
    void releaseRow(QWidget* widget);
    ThreadMessageView* makeView(const MessageRecord& message);
    QWidget* makeMoreMessagesBand(const ThreadColumnEntry& entry);
    // Ends the view over the next turns, a few views each.
    void endView(ThreadMessageView* view);
    void endSomeViews();

    Services services_;
    std::optional<ThreadWindowValue> value_;
    std::optional<MappingRecord> mapping_;
    std::vector<MessageRecord> messages_;
    std::size_t senderCount_ = 0;
    std::string subject_;
    std::set<std::string> expanded_;
    std::set<std::string> revealedRuns_;
    std::unique_ptr<ThreadGmailMessages> gmail_;
    // The column's entries by row key.
    std::map<std::string, ThreadColumnEntry> entries_;

    QScrollArea* scroll_ = nullptr;
    QPointer<QWidget> viewport_;
    ThreadColumn* column_ = nullptr;
    ElidedLabel* subjectLabel_ = nullptr;
    ElidedLabel* subtitleLabel_ = nullptr;
    bool webViewsQueued_ = false;
    static constexpr std::size_t viewsEndedPerTurn = 4;
    // Views no longer in the column, hidden, ended a few per turn.
    std::deque<QPointer<ThreadMessageView>> endingViews_;
    bool endingQueued_ = false;
    QActionGroup* modes_ = nullptr;
    QAction* foldAction_ = nullptr;
};

// Every conversation window: one per value, raised again when asked a second time.
class ConversationWindows final : public QObject, public ConversationWindowOpener {
    Q_OBJECT

public:
    ConversationWindows(LaunchStatus& launchStatus, DesktopOpener& opener, QObject* parent = nullptr);
    ~ConversationWindows() override;

    void openConversation(const ThreadWindowValue& value) override;
    ThreadWindow* window(const ThreadWindowValue& value) const;
    ThreadViewModeStore& mode() { return *mode_; }
    MessageWebProfile& web() { return *web_; }

private:
    LaunchStatus& launchStatus_;
    DesktopOpener& opener_;
    std::unique_ptr<ThreadViewModeStore> mode_;
    std::unique_ptr<MessageWebProfile> web_;
    std::map<ThreadWindowValue, QPointer<ThreadWindow>> windows_;
};

} // namespace corvane
