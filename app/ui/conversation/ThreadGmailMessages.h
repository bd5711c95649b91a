#pragma once

#include "app/ui/conversation/page/ImageBoxes.h"
#include "app/ui/conversation/page/PageImages.h"
#include "app/ui/conversation/page/ShownPart.h"
#include "core/gmail/GmailFullMessage.h"
#include "core/gmail/GmailService.h"
#include "core/model/Records.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace corvane {

class WorkerPool;

// One conversation window's messages fetched from Gmail: each full message is asked for once
// and shared by every view that wants it, and each original page is loaded once and kept for
// the window's life. Loads belong to this object, not to a view, so folding a message or
// switching modes never leaves an entry half-loaded.
class ThreadGmailMessages final : public QObject {
    Q_OBJECT

public:
    struct Original {
        enum class State { loading, loaded, failed };
        State state = State::loading;
        // The page when loaded, the error's description when failed.
        std::string text;
        // The inline images the loaded page shows, served beside it.
        std::vector<PageImage> images;
        // The loaded page's blocks of text by length and its pictures, for a guess at its height.
        std::vector<std::uint32_t> textBlocks;
        std::vector<ImageBox> imageBoxes;
        // How much of the message's longest text body the page holds.
        ShownPart part;

        bool operator==(const Original&) const = default;
    };

    // Inline images larger than this are not embedded (5 MiB; exactly this size is).
    static constexpr std::int64_t maximumInlineImageBytes = 5'242'880;

    // Requests wait on Gmail on the workers' waiting lane; quitting stops them.
    ThreadGmailMessages(std::shared_ptr<GmailService> gmail, WorkerPool& workers, QObject* parent = nullptr);
    // Stops every request still running.
    ~ThreadGmailMessages() override;

    // A message may be tens of megabytes: the GUI thread shares it, never copies it.
    using SharedMessage = std::shared_ptr<const GmailFullMessage>;

    // The full message; a running or finished request for the same id is shared. Throws the
    // request's error.
    QCoro::Task<SharedMessage> fullMessage(MessageRecord message);
    // Starts loading the original page unless it is loaded or loading (or `force`).
    void loadOriginal(const MessageRecord& message, bool force);

    const std::map<std::string, SharedMessage>& messages() const { return messages_; }
    std::optional<Original> original(const std::string& messageId) const;
    std::size_t fullMessageRequests() const { return fullMessageRequests_; }

    // The message's inline images by normalised Content-ID, downloaded where needed.
    QCoro::Task<std::map<std::string, PageImageSet::Content>> inlineImages(SharedMessage message,
                                                                           std::string accountId);

    struct FetchOutcome {
        SharedMessage message;
        std::exception_ptr error;
    };

Q_SIGNALS:
    void messageFetched(const QString& messageId);
    void originalChanged(const QString& messageId);

private:
    QCoro::Task<> runOriginalLoad(MessageRecord message);
    void setOriginal(const std::string& messageId, Original original);

    std::shared_ptr<GmailService> gmail_;
    WorkerPool& workers_;
    std::stop_source stop_;
    std::stop_callback<std::function<void()>> stopOnQuit_;
    std::map<std::string, SharedMessage> messages_;
    std::map<std::string, Original> originals_;
    std::map<std::string, QFuture<FetchOutcome>> fetching_;
    std::size_t fullMessageRequests_ = 0;
};

// The MIME type of an inline image for a data: URL: `image/<subtype>` of lower-case letters,
// digits and ".+-" only, else "image/png", so a part's header can never add markup.
std::string inlineImageMimeType(const std::optional<std::string>& partMimeType);

} // namespace corvane
