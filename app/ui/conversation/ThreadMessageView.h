#pragma once

#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/page/MessageFileLoad.h"
#include "app/ui/conversation/ThreadViewMode.h"
#include "core/model/Records.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class DesktopOpener;
class FittingMessageWebView;
class LaunchStatus;
class MessageWebProfile;
class ThreadGmailMessages;

// One message of a conversation window: folded to a header row, or open with its recipients,
// summary, attachments and body in the window's view mode. It reads its message file itself,
// off the GUI thread, again whenever the file's path, folder, format, summary or folder state
// changes, and drops results that a newer read replaced.
class ThreadMessageView final : public QWidget {
    Q_OBJECT

public:
    struct Services {
        LaunchStatus& launchStatus;
        ThreadGmailMessages& gmail;
        MessageWebProfile& web;
        DesktopOpener& opener;
    };

    ThreadMessageView(Services services, MessageRecord message, MappingRecord mapping,
                      QWidget* parent = nullptr);
    ~ThreadMessageView() override;

    void setMapping(MappingRecord mapping);
    void setMode(ThreadViewMode mode);
    void setExpanded(bool expanded);
    bool isExpanded() const { return expanded_; }
    const MessageRecord& message() const { return message_; }
    const MessageFileLoad& load() const { return load_; }

    // The values shown, as the view derives them.
    std::optional<std::string> summary() const;
    std::vector<std::string> propertyValues(const std::string& key) const;
    std::string taskKey() const;
    QString dateText() const;
    QString dateHelp() const;
    std::vector<std::string> shownAttachments() const;
    // The attachments a page link may open: this message's saved, listed attachments.
    QStringList openableAttachmentPaths() const;

    // What a followed link in this message's page does.
    void openLink(const QUrl& url);

    FittingMessageWebView* bodyWebView() const { return bodyWeb_; }
    FittingMessageWebView* originalWebView() const { return originalWeb_; }
    // The Raw mode's text view, once the file's text is laid out for it.
    QPlainTextEdit* rawTextView() const { return rawView_; }

Q_SIGNALS:
    // The header was clicked; the window decides.
    void toggleRequested();
    // Each new file state, for tests and benchmarks.
    void loadChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void rebuildHeader();
    void rebuildBody();
    QWidget* makeStatusLine(const QString& title, const QString& help);
    QWidget* makeOriginalBody();
    QWidget* makeRawBody();
    void refreshTaskKey();
    void startFileLoad();
    void startGmailTasks();
    void applyLoad(MessageFileLoad load);
    // Opens the output folder for one action and hands its path to `action`.
    void withOutputFolder(const std::function<void(const std::filesystem::path&)>& action) const;

    Services services_;
    MessageRecord message_;
    MappingRecord mapping_;
    ThreadViewMode mode_ = ThreadViewMode::rendered;
    bool expanded_ = false;
    MessageFileLoad load_;
    std::string currentTaskKey_;
    std::uint64_t loadGeneration_ = 0;
    bool headerHovered_ = false;

    QVBoxLayout* layout_;
    QWidget* header_ = nullptr;
    QWidget* details_ = nullptr;
    QPointer<FittingMessageWebView> bodyWeb_;
    QPointer<FittingMessageWebView> originalWeb_;
    QPointer<QPlainTextEdit> rawView_;
    // The text document of the loaded file for Raw mode, built off the GUI thread; the load
    // generation it belongs to.
    QPointer<QTextDocument> rawDocument_;
    std::uint64_t rawGeneration_ = 0;
    bool rawBuilding_ = false;
};

// The avatar's letters: the first letters of the first two pieces of the name (split at " ",
// "." and "@") that start with a letter, upper-cased; "?" without any.
QString senderInitials(const QString& name);

} // namespace corvane
