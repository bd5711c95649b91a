#pragma once

#include "app/ui/conversation/page/ImageBoxes.h"
#include "app/ui/conversation/page/MessageFileProperties.h"
#include "app/ui/conversation/page/PageImages.h"
#include "app/ui/conversation/page/ShownPart.h"
#include "core/model/DatabaseValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One message file as read from a Smart Folder's output folder, with the page built from it.
struct MessageFileDocument {
    // As passed to the load.
    std::string relativePath;
    // The file as UTF-8, ill-formed bytes as U+FFFD, front matter included: the whole file, or
    // its first part when it is longer than a page holds (`part`).
    std::string text;
    bool isHTML = false;
    std::vector<MessageFileProperty> properties;
    std::string page;
    // The local images the page shows, served beside it.
    std::vector<PageImage> images;
    // Read off the GUI thread with the file: the folded message's line (`previewText`) and the
    // images the file as written shows (`imageSources`), for the attachment chips.
    std::string preview;
    std::vector<std::string> bodyImageSources;
    // The page's blocks of text by length (`visibleTextBlocks`) and its pictures, for a guess at
    // its height.
    std::vector<std::uint32_t> textBlocks;
    std::vector<ImageBox> imageBoxes;
    // How much of the file `text` and `page` hold.
    ShownPart part;

    bool operator==(const MessageFileDocument&) const = default;
};

// The state of one message file in a message view.
struct MessageFileLoad {
    enum class State { loading, noFolder, notWritten, needsAccess, missing, unreadable, loaded };

    State state = State::loading;
    // What went wrong, for `unreadable`.
    std::string failure;
    // For `loaded`.
    std::optional<MessageFileDocument> document;

    static MessageFileLoad of(State state) { return {state, {}, {}}; }

    // Reads the file and builds its page; blocks, never throws, and gives needsAccess, missing,
    // unreadable or loaded. Opens the folder's access for the read and closes it on every path.
    static MessageFileLoad load(const std::string& folderPath, const std::optional<Bytes>& bookmark,
                                const std::string& relativePath);

    bool operator==(const MessageFileLoad&) const = default;
};

} // namespace corvane
