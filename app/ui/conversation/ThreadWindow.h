#pragma once

#include "app/state/ThreadWindowValue.h"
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
class QVBoxLayout;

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
    std::vector<ThreadMessageView*> messageViews() const;
    // Whether views of a long request are still being made, opened or folded over the next turns.
    bool isBuildingColumn() const { return !pendingViews_.empty() || !pendingFolds_.empty(); }
    ThreadGmailMessages* gmail() const { return gmail_.get(); }
    QScrollArea* scrollArea() const { return scroll_; }

    void toggle(const std::string& messageId);
    void revealRun(const std::string& firstMessageId);
    void toggleAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    // Opens or folds the next few messages of a long request, and queues the rest.
    void applyPendingFolds();
    // Ends views the column no longer shows: a few now, the rest over the next turns.
    void endViews(std::vector<QPointer<ThreadMessageView>> views);
    void endSomeViews();
    ThreadMessageView* makeView(const MessageRecord& message);
    bool isPendingView(const std::string& messageId) const;
    // Makes the next few views whose places wait in the column, nearest the visible part first.
    void makePendingViews();
    void queuePendingViews();
    void allowWebViewsNearView();

    Services services_;
    std::optional<ThreadWindowValue> value_;
    std::optional<MappingRecord> mapping_;
    std::vector<MessageRecord> messages_;
    std::size_t senderCount_ = 0;
    std::string subject_;
    std::set<std::string> expanded_;
    std::set<std::string> revealedRuns_;
    std::unique_ptr<ThreadGmailMessages> gmail_;
    std::map<std::string, QPointer<ThreadMessageView>> views_;

    QScrollArea* scroll_ = nullptr;
    QPointer<QWidget> viewport_;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    ElidedLabel* subjectLabel_ = nullptr;
    ElidedLabel* subtitleLabel_ = nullptr;
    bool webViewsQueued_ = false;
    static constexpr std::size_t foldsPerTurn = 8;
    static constexpr std::size_t viewsPerTurn = 8;
    struct PendingView {
        QPointer<QWidget> placeholder;
        MessageRecord message;
        bool expanded = false;
    };
    std::deque<PendingView> pendingViews_;
    bool viewsQueued_ = false;
    bool foldsQueued_ = false;
    std::deque<std::pair<QPointer<ThreadMessageView>, bool>> pendingFolds_;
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
