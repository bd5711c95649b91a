/*
 * Fetches full messages from the Gmail service on worker threads and builds a page with inline
 * images from each. A load is one coroutine: it gets the full message, collects its inline images
 * one after another, has a worker render and parse the page, and stores the result in `originals_`
 * with a signal for the views. Requests for one message share a future in `fetching_`, and
 * finished messages stay in `messages_`. The object may be destroyed during any wait, so the
 * coroutines check a QPointer to it before they touch its members again.
 */
#include "app/ui/conversation/ThreadGmailMessages.h"

#include "app/state/ErrorText.h"
#include "app/state/WorkerPool.h"
#include "app/ui/conversation/page/MessageViewText.h"
#include "app/ui/conversation/page/OriginalPage.h"
#include "core/base/CancellationError.h"
#include "core/gmail/Base64URLDecoder.h"
#include "core/platform/Base64.h"
#include "core/render/ContentID.h"
#include "core/render/MessageHTMLRenderer.h"
#include "core/text/UnicodeText.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace corvane {

std::string inlineImageMimeType(const std::optional<std::string>& partMimeType) {
    static const unicode::Regex imageType(R"(image/[a-z0-9.+-]+)");
    if (partMimeType) {
        std::string lowered = unicode::lowercased(*partMimeType);
        if (imageType.matches(lowered)) {
            return lowered;
        }
    }
    return "image/png";
}

namespace {

// Made outside the coroutine: g++ 12 mishandles lambdas with init-captures inside one.
std::function<std::string()> attachmentDownload(std::shared_ptr<GmailService> gmail, std::stop_token stop,
                                                std::string accountId, std::string messageId,
                                                std::string attachmentId) {
    // Everything is captured by copy, so the worker can run this after the caller's own values are
    // gone. The token lets a running download be stopped.
    return [=] { return gmail->attachment(accountId, messageId, attachmentId, stop); };
}

std::function<ThreadGmailMessages::FetchOutcome()>
fullMessageFetch(std::shared_ptr<GmailService> gmail, std::stop_token stop, MessageRecord message) {
    // The error travels inside the outcome as a value: several coroutines may wait on one future,
    // and each reads the outcome and rethrows for itself.
    return [=]() -> ThreadGmailMessages::FetchOutcome {
        try {
            return {std::make_shared<const GmailFullMessage>(
                        gmail->fullMessage(message.accountId, message.messageId, stop)),
                    nullptr};
        } catch (...) {
            return {nullptr, std::current_exception()};
        }
    };
}

struct BuiltOriginal {
    OriginalPage page;
    std::vector<std::uint32_t> textBlocks;
    ShownPart part;
};

// Cuts each text body longer than a page holds to its first part; `shown` ends as the part
// shown of the longest. A body that does not decode stays for the renderer to judge.
void shortenTextBodies(GmailMessagePart& part, ShownPart& shown) {
    const std::string type = unicode::lowercased(part.mimeType.value_or(""));
    // A text part with a filename is left whole, and so is one whose data did not come inside the
    // message.
    if ((type == "text/html" || type == "text/plain") && part.filename.value_or("").empty() && part.body &&
        part.body->data) {
        try {
            const std::string bytes = Base64URLDecoder::decode(*part.body->data);
            const std::string_view kept = shownPartOf(bytes);
            // Bodies that are not cut count too, so the numbers belong to the longest body in
            // whatever order the parts come. A 200 KB body visited after a 3 MB one changes
            // nothing.
            if (bytes.size() > shown.wholeBytes) {
                shown = {kept.size(), bytes.size()};
            }
            if (kept.size() < bytes.size()) {
                // The body goes back into the encoding it came in, and `size` counts the decoded
                // bytes that are left.
                part.body->data = base64::encodeURLSafe(kept);
                part.body->size = static_cast<std::int64_t>(kept.size());
            }
        } catch (const std::exception&) {
        }
    }
    if (part.parts) {
        // Parts nest, so the same `shown` goes down the whole tree to find the longest body.
        for (GmailMessagePart& child : *part.parts) {
            shortenTextBodies(child, shown);
        }
    }
}

std::function<BuiltOriginal()> originalPageBuild(ThreadGmailMessages::SharedMessage full,
                                                 MessageRecord message,
                                                 std::map<std::string, PageImageSet::Content> images) {
    return [full = std::move(full), message = std::move(message), images = std::move(images)] {
        // Parsing and showing grow with the body: a page holds its first part only.
        GmailFullMessage shown = *full;
        ShownPart part;
        if (shown.payload) {
            shortenTextBodies(*shown.payload, part);
        }
        const std::string rendered = MessageHTMLRenderer::render(
            shown, message, std::nullopt, MessageMarkdownRenderer::AttachmentsRenderMode::metadataOnly(),
            AttachmentFilter{}, false, false);
        return BuiltOriginal{originalPage(rendered, images), visibleTextBlocks(rendered, true), part};
    };
}

} // namespace

// `stop_` is declared before `stopOnQuit_` and must stay so: the callback runs right inside this
// constructor when the workers are already quitting, and it needs a stop source that exists.
ThreadGmailMessages::ThreadGmailMessages(std::shared_ptr<GmailService> gmail, WorkerPool& workers,
                                         QObject* parent)
    : QObject(parent), gmail_(std::move(gmail)), workers_(workers),
      stopOnQuit_(workers.quitting(), [this] { stop_.request_stop(); }) {}

ThreadGmailMessages::~ThreadGmailMessages() {
    // A running fetch holds its own share of the service, so it can end after this object is gone.
    stop_.request_stop();
}

std::optional<ThreadGmailMessages::Original>
ThreadGmailMessages::original(const std::string& messageId) const {
    const auto found = originals_.find(messageId);
    return found == originals_.end() ? std::nullopt : std::optional<Original>(found->second);
}

QCoro::Task<ThreadGmailMessages::SharedMessage> ThreadGmailMessages::fullMessage(MessageRecord message) {
    if (const auto found = messages_.find(message.messageId); found != messages_.end()) {
        // A copy: QCoro moves what `co_return` names, which would take the stored one.
        co_return SharedMessage(found->second);
    }
    QFuture<FetchOutcome> fetch;
    // Joins a request that is under way. A failed one stays here too and gives later callers the
    // same error until runOriginalLoad erases it.
    if (const auto running = fetching_.find(message.messageId); running != fetching_.end()) {
        fetch = running->second;
    } else {
        ++fullMessageRequests_;
        fetch = QtConcurrent::run(&workers_.waits(), fullMessageFetch(gmail_, stop_.get_token(), message));
        fetching_[message.messageId] = fetch;
    }
    QPointer<ThreadGmailMessages> self(this);
    const FetchOutcome outcome = co_await fetch;
    if (!self) {
        // The members went with the object, so the caller gets a cancellation instead of a result.
        throw CancellationError();
    }
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    // When several coroutines waited on the same future, the first to resume stores the message
    // and the others skip this, so the signal goes out once for the id.
    if (!messages_.contains(message.messageId)) {
        messages_[message.messageId] = outcome.message;
        Q_EMIT messageFetched(QString::fromStdString(message.messageId));
    }
    co_return outcome.message;
}

void ThreadGmailMessages::loadOriginal(const MessageRecord& message, bool force) {
    if (const auto existing = original(message.messageId);
        existing && existing->state != Original::State::failed && !force) {
        return;
    }
    // The entry turns to loading before the coroutine starts, so a second call without `force`
    // returns early instead of loading twice.
    setOriginal(message.messageId, {Original::State::loading, {}, {}, {}, {}, {}});
    runOriginalLoad(message);
}

QCoro::Task<> ThreadGmailMessages::runOriginalLoad(MessageRecord message) {
    QPointer<ThreadGmailMessages> self(this);
    SharedMessage full;
    try {
        full = co_await fullMessage(message);
    } catch (...) {
        if (!self) {
            co_return;
        }
        // Without this, the next try would join the failed future and get its old error instead of
        // asking Gmail again.
        fetching_.erase(message.messageId);
        setOriginal(message.messageId,
                    {Original::State::failed, errorDescription(std::current_exception()), {}, {}, {}, {}});
        co_return;
    }
    // An image that can't be decoded or downloaded is left out, so one bad picture does not fail
    // the page.
    std::map<std::string, PageImageSet::Content> images = co_await inlineImages(full, message.accountId);
    if (!self) {
        co_return;
    }
    // Rendering and parsing grow with the message: never on the GUI thread.
    BuiltOriginal built =
        co_await workers_.run(originalPageBuild(std::move(full), message, std::move(images)));
    if (!self) {
        co_return;
    }
    setOriginal(message.messageId,
                {Original::State::loaded, std::move(built.page.page), std::move(built.page.images),
                 std::move(built.textBlocks), std::move(built.page.imageBoxes), built.part});
}

QCoro::Task<std::map<std::string, PageImageSet::Content>>
ThreadGmailMessages::inlineImages(SharedMessage message, std::string accountId) {
    QPointer<ThreadGmailMessages> self(this);
    std::map<std::string, PageImageSet::Content> images;
    for (const GmailMessagePart& part : message->attachmentParts()) {
        if (!part.isInlineImage() || !part.headers) {
            continue;
        }
        std::optional<std::string> contentID;
        // Header names are compared without regard to case, and the first match counts.
        for (const auto& header : *part.headers) {
            if (unicode::lowercased(header.name) == "content-id") {
                contentID = header.value;
                break;
            }
        }
        // A declared size over the limit saves the download: 5,242,880 bytes pass, 5,242,881 do
        // not. The size may be absent or wrong, so the real bytes are measured again below.
        if (!contentID || !part.body || (part.body->size && *part.body->size > maximumInlineImageBytes)) {
            continue;
        }
        std::optional<std::string> bytes;
        if (part.body->data) {
            try {
                bytes = Base64URLDecoder::decode(*part.body->data);
            } catch (const std::exception&) {
                continue;
            }
        } else if (part.body->attachmentId) {
            try {
                bytes = co_await workers_.runWaiting(attachmentDownload(
                    gmail_, stop_.get_token(), accountId, message->id, *part.body->attachmentId));
            } catch (const std::exception&) {
                if (!self) {
                    // The next turn of the loop would read members of a destroyed object. The
                    // caller makes its own check before using what is returned.
                    co_return images;
                }
                continue;
            }
            if (!self) {
                co_return images;
            }
        }
        if (!bytes || static_cast<std::int64_t>(bytes->size()) > maximumInlineImageBytes) {
            continue;
        }
        // When two parts have the same normalised id, the later one replaces the earlier.
        images[normalizeContentID(*contentID)] = {inlineImageMimeType(part.mimeType), std::move(*bytes)};
    }
    co_return images;
}

void ThreadGmailMessages::setOriginal(const std::string& messageId, Original original) {
    // Stored before the signal, so a slot that calls original() already finds the new entry.
    originals_[messageId] = std::move(original);
    Q_EMIT originalChanged(QString::fromStdString(messageId));
}

} // namespace corvane
