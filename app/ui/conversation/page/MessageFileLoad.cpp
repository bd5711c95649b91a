#include "app/ui/conversation/page/MessageFileLoad.h"

#include "app/ui/conversation/page/LocalImages.h"
#include "app/ui/conversation/page/MarkdownPage.h"
#include "app/ui/conversation/page/MessageFilePaths.h"
#include "app/ui/conversation/page/MessagePage.h"
#include "app/ui/conversation/page/MessageViewText.h"
#include "app/ui/conversation/page/ShownPart.h"
#include "core/platform/Utf8.h"
#include "core/render/html/HtmlDocument.h"
#include "core/tree/OutputFolderAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace corvane {
namespace {

struct FileRead {
    std::string bytes;
    // The whole file's size, however much of it was read.
    std::uint64_t size = 0;
    int error = 0;
};

// The file's first `limit` bytes, or all of it when it is shorter.
FileRead readStart(const std::filesystem::path& path, std::size_t limit) {
    FileRead read;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        read.error = errno;
        return read;
    }
    struct stat status{};
    if (::fstat(descriptor, &status) == 0) {
        read.size = static_cast<std::uint64_t>(status.st_size);
    }
    char buffer[1 << 16];
    while (read.bytes.size() < limit) {
        const ssize_t count = ::read(descriptor, buffer, std::min(sizeof buffer, limit - read.bytes.size()));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            read.error = errno;
            break;
        }
        if (count == 0) {
            break;
        }
        read.bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    read.size = std::max<std::uint64_t>(read.size, read.bytes.size());
    return read;
}

bool hasHTMLExtension(const std::string& relativePath) {
    std::string extension = std::filesystem::path(relativePath).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".html";
}

// The page parsed; a file whose tree is refused the memory it asks for shows as its text.
html::Document parsedWithinBudget(const std::string& page, std::string_view text) {
    try {
        return html::Document::parse(page);
    } catch (const html::HtmlBudgetError&) {
    } catch (const html::HtmlMemoryError&) {
    }
    return html::Document::parse(textPage(text));
}

// A page that does not read back as itself after this many passes shows its text.
constexpr int maximumPolicyRounds = 4;

// The engine reads the page, not our tree: broken markup (forms nested in MathML, say) makes
// trees whose serialisation reads back as other trees, with elements the policy took out alive
// again. A page that reads back as itself is the tree the policy was applied to; one that does
// not gets the policy again on what it reads back as. None when it never settles, or grows past
// the parse budget.
std::optional<std::string> settledPage(html::Document document) {
    std::string page = document.outerHtml();
    try {
        for (int round = 0; round < maximumPolicyRounds; ++round) {
            // The tree read before goes first: two at once would double the peak.
            {
                const html::Document previous = std::move(document);
            }
            document = html::Document::readBack(page);
            if (document.outerHtml() == page) {
                return page;
            }
            insertContentPolicy(document);
            page = document.outerHtml();
        }
    } catch (const html::HtmlBudgetError&) {
    } catch (const html::HtmlMemoryError&) {
    }
    return std::nullopt;
}

} // namespace

MessageFileLoad MessageFileLoad::load(const std::string& folderPath, const std::optional<Bytes>& bookmark,
                                      const std::string& relativePath) {
    const OutputFolderAccess access = OutputFolderAccess::open(folderPath, bookmark);
    struct ScopeEnd {
        const OutputFolderAccess& access;
        ~ScopeEnd() {
            if (access.hasSecurityScope()) {
                access.stopAccessing();
            }
        }
    } scopeEnd{access};

    if (OutputFolderAccess::isSandboxed() && !access.hasSecurityScope()) {
        return of(State::needsAccess);
    }
    switch (OutputFolderAccess::probe(access.url().string())) {
    case OutputFolderAccess::Probe::absent:
        return of(State::missing);
    case OutputFolderAccess::Probe::denied:
        return of(State::needsAccess);
    case OutputFolderAccess::Probe::directory:
        break;
    }
    const std::filesystem::path folder = access.url().lexically_normal();
    // The recorded path is the tree writer's, but it comes from the database: never read
    // outside the folder through it.
    const std::optional<std::filesystem::path> file = messageFileURL(relativePath, folder);
    if (!file) {
        return of(State::missing);
    }
    // One byte past what a page holds says whether there is more.
    FileRead read = readStart(*file, shownBodyBytes + 1);
    if (read.error == ENOENT || read.error == ENOTDIR) {
        return of(State::missing);
    }
    if (read.error == EACCES || read.error == EPERM) {
        return of(State::needsAccess);
    }
    if (read.error != 0) {
        return {State::unreadable, std::strerror(read.error), std::nullopt};
    }

    MessageFileDocument document;
    document.relativePath = relativePath;
    const std::string_view shown = shownPartOf(read.bytes);
    document.part = {shown.size(), read.size};
    document.text = utf8::sanitized(shown);
    document.isHTML = hasHTMLExtension(relativePath);
    const std::filesystem::path baseDirectory = file->parent_path();
    std::string page;
    if (document.isHTML) {
        document.properties = metaProperties(document.text);
        page = document.text;
    } else {
        FrontMatterSplit split = splitFrontMatter(document.text);
        document.properties = frontMatterProperties(split.lines);
        page = markdownPage(renderMarkdown(split.body));
    }
    try {
        html::Document parsed = parsedWithinBudget(page, document.text);
        PageImageSet images;
        inlineLocalImages(parsed, baseDirectory, folder, images);
        insertContentPolicy(parsed);
        std::vector<PageImage> served = images.take();
        std::vector<ImageBox> boxes = pageImageBoxes(parsed, served);
        if (std::optional<std::string> settled = settledPage(std::move(parsed))) {
            document.page = std::move(*settled);
            document.images = std::move(served);
            document.imageBoxes = std::move(boxes);
        } else {
            html::Document text = html::Document::parse(textPage(document.text));
            insertContentPolicy(text);
            document.page = text.outerHtml();
        }
    } catch (const html::HtmlParseError&) {
        return {State::unreadable, html::HtmlParseError().what(), std::nullopt};
    }
    document.preview = previewText(document);
    document.bodyImageSources = imageSources(document.text);
    document.textBlocks = visibleTextBlocks(document.text, document.isHTML);
    return {State::loaded, {}, std::move(document)};
}

} // namespace corvane
