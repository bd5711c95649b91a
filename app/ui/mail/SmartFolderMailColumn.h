#pragma once

#include "app/state/AppSnapshot.h"
#include "app/state/Conversation.h"
#include "app/state/ThreadWindowValue.h"
#include "app/ui/kit/ProblemBanner.h"
#include "core/model/Records.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

class QGraphicsOpacityEffect;
class QMenu;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class ConversationListUpdater;
class ConversationListView;
class FileManager;
class LaunchStatus;
class MailColumnEditor;
class MailPlaceholder;
class QuickLookPanel;
class RulePreviewColumn;
class RulePreviewPause;
class RulePreviewSource;
class SummariseToolbarItems;

// What the mail columns are given besides the state and the editor.
struct MailColumnServices {
    RulePreviewSource* previewSource = nullptr;
    RulePreviewPause* previewPause = nullptr;
    FileManager* fileManager = nullptr;
    QuickLookPanel* quickLook = nullptr;
    ProblemBanner::Actions bannerActions;
    // The account dots of a Smart Folder whose rule spans several accounts; none: no dots.
    std::function<std::map<std::string, QColor>(const MappingRecord&)> accountColors;
    std::function<QDateTime()> now;
};

// The right-hand column while a Smart Folder is selected: the banner of the notification that
// affects it, then the rule preview while its rule is being edited, else its conversations.
// It follows the stored record in `mappings` and hands every changed record to the editor.
class SmartFolderMailColumn final : public QWidget {
    Q_OBJECT

public:
    SmartFolderMailColumn(MappingRecord mapping, LaunchStatus& state, MailColumnEditor& editor,
                          MailColumnServices services, std::set<std::string> attachmentFolders = {},
                          QWidget* parent = nullptr);
    ~SmartFolderMailColumn() override;

    const MappingRecord& mapping() const { return mapping_; }
    // A newer stored record of the same Smart Folder.
    void setMapping(const MappingRecord& mapping);
    void setAttachmentFolders(std::set<std::string> folders);
    const std::set<std::string>& attachmentFolders() const { return attachmentFolders_; }

    const std::optional<std::string>& selectedConversationId() const { return selectedId_; }
    void selectConversation(const std::optional<std::string>& id);

    // What the column shows now.
    bool showsPreview() const { return preview_ != nullptr; }
    bool showsPlaceholder() const;
    ProblemBanner* banner() const { return banner_; }
    double listOpacity() const;
    ConversationListView* list() const { return list_; }
    MailPlaceholder* placeholder() const { return placeholder_; }
    RulePreviewColumn* preview() const { return preview_; }
    SummariseToolbarItems* summariseItems() const { return summarise_; }

    // The context menu of one conversation, and the commands behind it. The commands that need
    // the message's file look it up on a worker and end once they acted.
    std::unique_ptr<QMenu> menuFor(const Conversation& conversation);
    void open(const Conversation& conversation);
    QCoro::Task<> quickLook();
    QCoro::Task<> showInFiles(Conversation conversation);
    void copySubject(const Conversation& conversation);
    QCoro::Task<> copyRelativePath(Conversation conversation);

Q_SIGNALS:
    void openConversation(const corvane::ThreadWindowValue& value);

private:
    void refresh();
    void refreshBanner();
    void refreshBody();
    void followMappings();
    const AppSnapshot::Conversations& conversations() const;
    QCoro::Task<std::optional<std::string>> relativePath(const MessageRecord& message) const;
    bool canShowInFiles() const;

    MappingRecord mapping_;
    LaunchStatus& state_;
    MailColumnEditor& editor_;
    MailColumnServices services_;
    std::set<std::string> attachmentFolders_;
    std::optional<std::string> selectedId_;

    QVBoxLayout* layout_;
    QWidget* bannerBlock_ = nullptr;
    ProblemBanner* banner_ = nullptr;
    std::optional<AppNotification> shownNotification_;
    QStackedWidget* body_;
    ConversationListView* list_;
    ConversationListUpdater* updater_;
    QGraphicsOpacityEffect* dimming_;
    MailPlaceholder* placeholder_ = nullptr;
    RulePreviewColumn* preview_ = nullptr;
    SummariseToolbarItems* summarise_;
};

} // namespace corvane
