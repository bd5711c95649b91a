#pragma once

#include "app/platform/FakeDesktopOpener.h"
#include "app/state/Conversation.h"
#include "app/state/ThreadWindowValue.h"
#include "app/ui/conversation/ThreadWindow.h"
#include "tests/app/support/StateTestFixture.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvane::testing {

// Before the QApplication exists: the offscreen platform unless another is set, the engine's
// sandbox off only when running as root, private user folders, the page scheme and shared GL
// contexts.
void prepareWebEngineProcess();

// A started state with one Smart Folder whose output folder holds real message files recorded
// in the tree writer's manifest, and the conversation windows over it.
class ConversationFixture {
public:
    explicit ConversationFixture(std::string messageFormat = "markdown");
    ~ConversationFixture();

    std::filesystem::path output() const { return state.folder.path() / "Out"; }
    // Writes the file, records it for the message and adds the message to the conversation.
    MessageRecord addMessage(const std::string& id, const std::string& sender, const std::string& email,
                             std::int64_t date, const std::string& fileText,
                             const std::string& extension = "md");
    void writeFile(const std::string& relativePath, const std::string& bytes) const;
    // Publishes the Smart Folder and its conversation to the state.
    void publish();
    ThreadWindowValue value() const { return {mapping.id, "acct", "t1"}; }
    ThreadWindow* open();
    // Waits until every open message has read its file and shown its page.
    bool waitUntilShown(ThreadWindow& window) const;

    StateTestFixture state;
    MappingRecord mapping;
    Conversation conversation;
    FakeDesktopOpener opener;
    std::unique_ptr<ConversationWindows> windows;
};

} // namespace corvane::testing
