#include "tests/app/ui/conversation/ConversationTestSupport.h"

#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/MessageWebProfile.h"
#include "app/ui/conversation/ThreadColumn.h"
#include "app/ui/conversation/ThreadMessageView.h"
#include "core/tree/TreeFileRepository.h"
#include "tests/app/support/TestEnvironment.h"
#include "tests/app/support/TestScreens.h"
#include "tests/app/ui/conversation/WebViewTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <vector>

namespace corvane::testing {

void prepareWebEngineProcess() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", offscreenPlatformWithTestScreens());
    }
    // The engine's sandbox cannot start for root; only then is it switched off.
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    isolateUserFolders();
    registerMessagePageScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

namespace {

// The proportional set size of one process in MiB, 0 once it has gone.
double proportionalMiB(const QString& pid) {
    QFile rollup("/proc/" + pid + "/smaps_rollup");
    if (!rollup.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("Pss:")) {
            return line.mid(4).trimmed().split(' ').front().toDouble() / 1024.0;
        }
    }
    return 0;
}

} // namespace

EngineProcesses engineProcesses() {
    std::map<QString, std::vector<QString>> children;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        entry.toLongLong(&isNumber);
        QFile stat("/proc/" + entry + "/stat");
        if (!isNumber || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // After "(command)", which may hold spaces and parentheses: the state, then the parent.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() >= 2) {
            children[QString::fromLatin1(fields[1])].push_back(entry);
        }
    }
    EngineProcesses result;
    const QString self = QString::number(QCoreApplication::applicationPid());
    result.ownMiB = proportionalMiB(self);
    // Each process with whether its parent is an engine zygote: the zygote's children are the
    // renderers, and they keep the zygote's command line.
    std::vector<std::pair<QString, bool>> pending;
    for (const QString& child : children[self]) {
        pending.emplace_back(child, false);
    }
    while (!pending.empty()) {
        const auto [pid, fromZygote] = pending.back();
        pending.pop_back();
        ++result.descendants;
        result.descendantsMiB += proportionalMiB(pid);
        QFile commandLine("/proc/" + pid + "/cmdline");
        const QByteArray arguments =
            commandLine.open(QIODevice::ReadOnly) ? commandLine.readAll() : QByteArray();
        if (fromZygote || arguments.contains("--type=renderer")) {
            ++result.renderers;
        }
        const bool zygote = !fromZygote && arguments.contains("--type=zygote");
        const auto found = children.find(pid);
        if (found != children.end()) {
            for (const QString& child : found->second) {
                pending.emplace_back(child, zygote);
            }
        }
    }
    return result;
}

ConversationFixture::ConversationFixture(std::string messageFormat) {
    state.start();
    mapping.id = "map1";
    mapping.displayName = "Invoices";
    mapping.outputPath = output().string();
    mapping.messageFormat = std::move(messageFormat);
    conversation.id = std::string("acct") + '\x1f' + "t1";
    conversation.accountId = "acct";
    conversation.threadId = "t1";
    conversation.subject = "Quarterly invoices";
    windows = std::make_unique<ConversationWindows>(*state.state, opener);
}

ConversationFixture::~ConversationFixture() {
    windows.reset();
    QCoreApplication::processEvents();
}

void ConversationFixture::writeFile(const std::string& relativePath, const std::string& bytes) const {
    const std::filesystem::path path = output() / relativePath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

MessageRecord ConversationFixture::addMessage(const std::string& id, const std::string& sender,
                                              const std::string& email, std::int64_t date,
                                              const std::string& fileText, const std::string& extension,
                                              const std::string& threadId) {
    MessageRecord message;
    message.accountId = "acct";
    message.messageId = id;
    message.threadId = threadId;
    message.internalDate = date;
    message.fromName = sender;
    message.fromEmail = email;
    const std::string relative = "messages/" + std::to_string(date) + " [" + id + "]." + extension;
    writeFile(relative, fileText);
    TreeFileRepository(state.state->storage().database()->dbPool())
        .upsert({mapping.id, relative, "hash", std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt});
    Conversation* thread = &conversation;
    if (threadId != conversation.threadId) {
        thread = &otherConversations[threadId];
        if (thread->threadId.empty()) {
            thread->id = std::string("acct") + '\x1f' + threadId;
            thread->accountId = "acct";
            thread->threadId = threadId;
            thread->subject = "Conversation " + threadId;
        }
    }
    auto messages = thread->messages.copies();
    messages.push_back(message);
    thread->messages = ConversationMessages::of(std::move(messages));
    if (std::find(thread->senders.begin(), thread->senders.end(), sender) == thread->senders.end()) {
        thread->senders.push_back(sender);
    }
    return message;
}

void ConversationFixture::addThread(int length) {
    const std::vector<std::pair<std::string, std::string>> people{
        {"Ann Lee", "ann@example.com"},      {"Bob Stone", "bob@example.com"},
        {"Carol Diaz", "carol@example.com"}, {"Dan Ho", "dan@example.com"},
        {"Eve Park", "eve@example.com"},     {"Finn Wolf", "finn@example.com"},
        {"Grace Kim", "grace@example.com"}};
    const std::string paragraph =
        "Thanks for the figures. I went through the October and November invoices again and the "
        "totals match what finance sent on Friday, apart from the two credit notes we discussed.";
    for (int index = 0; index < length; ++index) {
        const auto& [name, email] = people[static_cast<std::size_t>(index) % people.size()];
        const auto& [to, toEmail] = people[static_cast<std::size_t>(index + 1) % people.size()];
        const std::string id = "m" + std::to_string(index);
        std::string text = "---\nfrom: " + name + " <" + email + ">\nto: " + to + " <" + toEmail +
                           ">, Carol Diaz <carol@example.com>, Dan Ho <dan@example.com>\n"
                           "cc: Finance Team <finance@example.com>, Eve Park <eve@example.com>\n"
                           "subject: Re: Quarterly invoices\nmessage_id: " +
                           id +
                           "\nthread_id: t1\nattachments:\n"
                           "  - ../attachments/t1/invoice-" +
                           std::to_string(index) +
                           ".pdf (application/pdf, 48213 bytes)\n"
                           "  - ../attachments/t1/figures-" +
                           std::to_string(index) + ".xlsx (application/vnd.ms-excel, 12000 bytes)\n---\n";
        text += "Hi " + to + ",\n\n" + paragraph + "\n\n";
        for (int more = 0; more < (index % 3 == 0 ? 6 : 1); ++more) {
            text += "- Item " + std::to_string(more) + ": " + paragraph + "\n";
        }
        text += "\nBest,\n" + name + "\n\n<!-- quoted-history -->\n> On an earlier day " + to +
                " wrote:\n> " + paragraph + "\n";
        addMessage(id, name, email, 1704103200 + static_cast<std::int64_t>(index) * 3600, text);
    }
}

void ConversationFixture::publish() {
    std::vector<Conversation> conversations{conversation};
    for (const auto& [threadId, other] : otherConversations) {
        conversations.push_back(other);
    }
    state.state->smartFolders().setMappings({mapping});
    state.state->mailLists().setConversationsByMapping(
        {{mapping.id, ConversationList(std::move(conversations))}});
}

ThreadWindow* ConversationFixture::open(const std::string& threadId) {
    windows->openConversation(value(threadId));
    return windows->window(value(threadId));
}

bool runUntil(const std::function<bool()>& condition, int timeoutMs) {
    if (condition()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) {
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
    return condition();
}

bool ConversationFixture::waitUntilShown(ThreadWindow& window) const {
    return runUntil(
        [&] {
            for (ThreadMessageView* view : window.messageViews()) {
                if (view->load().state == MessageFileLoad::State::loading) {
                    return false;
                }
                if (view->isExpanded() && view->bodyWebView() && view->bodyWebView()->isVisible() &&
                    !view->bodyWebView()->hasMeasured()) {
                    return false;
                }
            }
            return pagesInViewShown(window);
        },
        20000);
}

} // namespace corvane::testing

namespace corvane::testing {

bool ConversationFixture::pagesInViewShown(ThreadWindow& window) {
    if (window.isBuildingColumn()) {
        return false;
    }
    QScrollArea* area = window.scrollArea();
    const int top = area->verticalScrollBar()->value();
    const int bottom = top + area->viewport()->height();
    for (ThreadMessageView* view : window.messageViews()) {
        // Kept out of the column's visible part.
        if (!view->isVisible()) {
            continue;
        }
        if (view->load().state == MessageFileLoad::State::loading) {
            return false;
        }
        const int y = view->mapTo(area->widget(), QPoint(0, 0)).y();
        if (!view->isExpanded() || y + view->height() <= top || y >= bottom) {
            continue;
        }
        // A page waits for its web view, or has not measured itself yet.
        const FittingMessageWebView* web = view->bodyWebView();
        if (view->waitsForWebView() || (web && web->isVisible() && !web->hasMeasured())) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> ConversationFixture::misplacedViews(ThreadWindow& window) {
    const int width = std::min(window.scrollArea()->viewport()->width(), ThreadColumn::maximumWidth);
    std::vector<std::string> off;
    for (ThreadMessageView* view : window.messageViews()) {
        const std::string key = view->message().messageId;
        if (view->isVisible() && (view->width() != width || view->y() != window.column()->rowTop(key) ||
                                  view->height() != window.column()->rowHeightOf(key) ||
                                  view->height() != view->heightForWidth(width))) {
            off.push_back(key);
        }
    }
    return off;
}

bool ConversationFixture::columnSettled(ThreadWindow& window) {
    // A page's new height reaches its message's height through posted layout requests.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const auto views = window.messageViews();
    return pagesInViewShown(window) &&
           std::all_of(views.begin(), views.end(),
                       [](ThreadMessageView* view) {
                           return !view->isVisible() || !view->isExpanded() ||
                                  (view->bodyWebView() && view->bodyWebView()->hasMeasured());
                       }) &&
           misplacedViews(window).empty();
}

bool ConversationFixture::waitUntilPagesInViewDrawn(ThreadWindow& window) {
    QWidget* viewport = window.scrollArea()->viewport();
    for (ThreadMessageView* view : window.messageViews()) {
        FittingMessageWebView* web = view->bodyWebView();
        const QRect place(view->mapTo(viewport, QPoint(0, 0)), view->size());
        if (view->isVisible() && web && web->hasMeasured() && place.intersects(viewport->rect()) &&
            !waitUntilDrawnFitted(*web)) {
            return false;
        }
    }
    return true;
}

bool ConversationFixture::showEveryPage(ThreadWindow& window) const {
    QScrollArea* area = window.scrollArea();
    QScrollBar* bar = area->verticalScrollBar();
    // After the window's first scroll to the newest message, which waits for the next turn.
    if (!runUntil([&] { return pagesInViewShown(window); }, 60000)) {
        return false;
    }
    bar->setValue(0);
    // The open messages that showed their pages at one stop or another.
    std::set<std::string> shown;
    for (;;) {
        if (!runUntil([&] { return pagesInViewShown(window); }, 60000)) {
            return false;
        }
        const QRect visible(QPoint(0, 0), area->viewport()->size());
        for (ThreadMessageView* view : window.messageViews()) {
            const QRect place(view->mapTo(area->viewport(), QPoint(0, 0)), view->size());
            if (view->isVisible() && view->isExpanded() && place.intersects(visible) && view->bodyWebView() &&
                view->bodyWebView()->hasMeasured()) {
                shown.insert(view->message().messageId);
            }
        }
        if (bar->value() >= bar->maximum()) {
            break;
        }
        bar->setValue(bar->value() + bar->pageStep());
    }
    for (const MessageRecord& message : conversation.messages) {
        if (window.expanded().contains(message.messageId) && !shown.contains(message.messageId)) {
            return false;
        }
    }
    return waitUntilShown(window);
}

} // namespace corvane::testing
