#pragma once

#include "app/platform/FakeDesktopOpener.h"
#include "app/state/Conversation.h"
#include "app/state/ThreadWindowValue.h"
#include "app/ui/conversation/ThreadWindow.h"
#include "tests/app/support/StateTestFixture.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::testing {

// Before the QApplication exists: the offscreen platform unless another is set, the engine's
// sandbox off only when running as root, private user folders, the page scheme and shared GL
// contexts.
void prepareWebEngineProcess();

// Runs the event loop until `condition` holds or `timeoutMs` has passed, checking every 5 ms.
// Unlike a wait that sleeps between checks, the engine's work on this thread runs at its own
// pace, which a page of many web views needs.
bool runUntil(const std::function<bool()>& condition, int timeoutMs);

// The processes this program started, however deep (the engine's renderers are children of
// its zygote, which is ours), and their memory.
struct EngineProcesses {
    int descendants = 0;
    int renderers = 0;
    // Proportional set sizes: shared pages count once over all processes.
    double descendantsMiB = 0;
    double ownMiB = 0;
};
EngineProcesses engineProcesses();

// A started state with one Smart Folder whose output folder holds real message files recorded
// in the tree writer's manifest, and the conversation windows over it.
class ConversationFixture {
public:
    explicit ConversationFixture(std::string messageFormat = "markdown");
    ~ConversationFixture();

    std::filesystem::path output() const { return state.folder.path() / "Out"; }
    // Writes the file, records it for the message and adds the message to the conversation of
    // the thread: `conversation` for "t1", one of `otherConversations`, made on first use, else.
    MessageRecord addMessage(const std::string& id, const std::string& sender, const std::string& email,
                             std::int64_t date, const std::string& fileText,
                             const std::string& extension = "md", const std::string& threadId = "t1");
    void writeFile(const std::string& relativePath, const std::string& bytes) const;
    // Adds `length` messages shaped as real mail of a long thread, as the tree writer writes it:
    // a sender of seven, three recipients and two in copy, a subject, two saved attachments, a
    // reply of a few paragraphs and its quoted history; every third one is longer.
    void addThread(int length);
    // Publishes the Smart Folder and its conversations to the state.
    void publish();
    ThreadWindowValue value(const std::string& threadId = "t1") const {
        return {mapping.id, "acct", threadId};
    }
    ThreadWindow* open(const std::string& threadId = "t1");
    // Waits until every message has read its file and each open one has shown its page, or, away
    // from the visible part, waits for its web view.
    bool waitUntilShown(ThreadWindow& window) const;
    // Whether the column is built and every open message within the visible part shows its
    // fitted page.
    static bool pagesInViewShown(ThreadWindow& window);
    // The messages shown, by id, that do not lie on their rows at the height they take at the
    // column's width: a height that changed waits for the column's next layout.
    static std::vector<std::string> misplacedViews(ThreadWindow& window);
    // Whether nothing waits to move the rows: the column is built, every message shown has
    // measured its page and lies on its row.
    static bool columnSettled(ThreadWindow& window);
    // Before a picture: waits until the engine has drawn each measured page in the visible part
    // at its fitted size, which it does on its own schedule.
    static bool waitUntilPagesInViewDrawn(ThreadWindow& window);
    // Scrolls from the top to the bottom a screenful at a time, waiting at each stop until the
    // open messages in view show their pages; true when every open message showed its page.
    bool showEveryPage(ThreadWindow& window) const;

    StateTestFixture state;
    MappingRecord mapping;
    Conversation conversation;
    // The Smart Folder's conversations of other threads, by thread.
    std::map<std::string, Conversation> otherConversations;
    FakeDesktopOpener opener;
    std::unique_ptr<ConversationWindows> windows;
};

} // namespace corvane::testing
