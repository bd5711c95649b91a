#pragma once

#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/MessageViewModel.h"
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

class QHBoxLayout;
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
// summary, attachments and body in the window's view mode. It draws its MessageViewModel,
// which reads the message file off the GUI thread.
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

    // Web views are costly to make: inside a window a view makes one only when the window
    // allows it (near what shows, a few per turn). Until then the body holds a placeholder of
    // about the page's height.
    void setWebViewsOnDemand(bool onDemand);
    // Whether the body waits for leave to make its web view.
    bool waitsForWebView() const { return !webPlaceholder_.isNull(); }
    // Lets the view make the one web view its body waits for.
    void allowWebView();
    const MessageRecord& message() const { return model_.message(); }
    const MessageFileLoad& load() const { return model_.load(); }
    const MessageViewModel& model() const { return model_; }

    // The values shown, as the view derives them.
    std::optional<std::string> summary() const { return model_.summary(); }
    std::vector<std::string> propertyValues(const std::string& key) const {
        return model_.propertyValues(key);
    }
    std::vector<std::string> shownAttachments() const;
    // The attachments a page link may open: this message's saved, listed attachments.
    QStringList openableAttachmentPaths() const;

    // What a followed link in this message's page does.
    void openLink(const QUrl& url);
    // Opens the message's file in its default application.
    void openMessageFile();

    FittingMessageWebView* bodyWebView() const { return bodyWeb_; }
    FittingMessageWebView* originalWebView() const { return originalWeb_; }
    // The Raw mode's text view, once the file's text is laid out for it.
    QPlainTextEdit* rawTextView() const { return rawView_; }

Q_SIGNALS:
    // The header was clicked; the window decides.
    void toggleRequested();
    // Each new file state, for tests and benchmarks.
    void loadChanged();
    // The body waits for leave to make a web view.
    void webViewWanted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void rebuildHeader();
    void rebuildBody();
    QWidget* makeStatusLine(const QString& title, const QString& help);
    // How much of the body the mode shows holds, once there is a body.
    std::optional<ShownPart> shownPart() const;
    // Says that only the first part of a very long body shows, with the way to the whole file.
    QWidget* makePartNotice(const ShownPart& part);
    QWidget* makeOriginalBody();
    QWidget* makeRawBody();
    // Whether a new web view may be made now; takes the leave the window gave.
    bool mayMakeWebView();
    // Holds the page's place until its web view is made; `inset` is what the page's own margins
    // take of its width.
    QWidget* makeWebPlaceholder(const std::vector<std::uint32_t>& textBlocks,
                                const std::vector<ImageBox>& images, int inset);
    // The page's likely height at the view's width, for its web view until it measures.
    int estimatedWebHeight(const std::vector<std::uint32_t>& textBlocks, const std::vector<ImageBox>& images,
                           int inset) const;
    void modelChanged();
    void startGmailTasks();
    // Opens the output folder for one action and hands its path to `action`.
    void withOutputFolder(const std::function<void(const std::filesystem::path&)>& action) const;

    Services services_;
    MessageViewModel model_;
    ThreadViewMode mode_ = ThreadViewMode::rendered;
    bool expanded_ = false;
    // Counts the loads the model gave, so a Raw document built for an older one is dropped.
    std::uint64_t loadGeneration_ = 0;
    MessageFileLoad shownLoad_;
    bool headerHovered_ = false;
    // The colours the pages were last given.
    PageColors shownColors_;
    bool webOnDemand_ = false;
    bool webAllowed_ = false;
    QPointer<QWidget> webPlaceholder_;

    QVBoxLayout* layout_;
    QWidget* header_ = nullptr;
    QWidget* details_ = nullptr;
    // The body's place: the web views and the text view live here for the view's life (a web view
    // moved to another parent can go on drawing nothing), beside at most one status widget.
    QWidget* bodyHolder_ = nullptr;
    QHBoxLayout* bodyLayout_ = nullptr;
    QPointer<QWidget> transientBody_;
    QPointer<FittingMessageWebView> bodyWeb_;
    // The load and colours the body web view's page was built from.
    std::optional<std::uint64_t> bodyPageGeneration_;
    PageColors bodyPageColors_;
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
