#include "tests/app/ui/conversation/ConversationTestSupport.h"

#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/MessageWebProfile.h"
#include "app/ui/conversation/ThreadMessageView.h"
#include "core/tree/TreeFileRepository.h"
#include "tests/app/support/TestEnvironment.h"

#include <QTest>

#include <unistd.h>

#include <fstream>

namespace corvane::testing {

void prepareWebEngineProcess() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The engine's sandbox cannot start for root; only then is it switched off.
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    isolateUserFolders();
    registerMessagePageScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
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
                                              const std::string& fileText, const std::string& extension) {
    MessageRecord message;
    message.accountId = "acct";
    message.messageId = id;
    message.threadId = "t1";
    message.internalDate = date;
    message.fromName = sender;
    message.fromEmail = email;
    const std::string relative = "messages/" + std::to_string(date) + " [" + id + "]." + extension;
    writeFile(relative, fileText);
    TreeFileRepository(state.state->database()->dbPool())
        .upsert({mapping.id, relative, "hash", std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt});
    auto messages = conversation.messages.copies();
    messages.push_back(message);
    conversation.messages = ConversationMessages::of(std::move(messages));
    if (std::find(conversation.senders.begin(), conversation.senders.end(), sender) ==
        conversation.senders.end()) {
        conversation.senders.push_back(sender);
    }
    return message;
}

void ConversationFixture::publish() {
    state.state->setMappings({mapping});
    state.state->setConversationsByMapping({{mapping.id, {conversation}}});
}

ThreadWindow* ConversationFixture::open() {
    windows->openConversation(value());
    return windows->window(value());
}

bool ConversationFixture::waitUntilShown(ThreadWindow& window) const {
    return QTest::qWaitFor(
        [&] {
            for (ThreadMessageView* view : window.messageViews()) {
                if (view->load().state == MessageFileLoad::State::loading) {
                    return false;
                }
                if (view->isExpanded() && view->bodyWebView() && view->bodyWebView()->isVisible() &&
                    view->bodyWebView()->contentHeight() == FittingMessageWebView::initialContentHeight) {
                    return false;
                }
            }
            return true;
        },
        20000);
}

} // namespace corvane::testing
