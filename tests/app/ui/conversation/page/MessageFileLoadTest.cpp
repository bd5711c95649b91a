// Reading message files from a real output folder: states, pages, inlined images.
#include "app/ui/conversation/page/MessageFileLoad.h"

#include "app/ui/conversation/page/LocalImages.h"
#include "app/ui/conversation/page/MessagePage.h"
#include "core/platform/Base64.h"
#include "tests/support/HostileHtml.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using State = MessageFileLoad::State;

class MessageFileLoadTest : public ::testing::Test {
protected:
    fs::path folder() const { return directory / "Invoices"; }

    void write(const std::string& relative, const std::string& bytes) const {
        const fs::path path = folder() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    MessageFileLoad load(const std::string& relative) const {
        return MessageFileLoad::load(folder().string(), std::nullopt, relative);
    }

    std::string pageOf(const std::string& relative) const {
        const MessageFileLoad result = load(relative);
        EXPECT_EQ(result.state, State::loaded) << result.failure;
        return result.document ? result.document->page : std::string();
    }

    testing::TemporaryDirectory directory;
};

TEST_F(MessageFileLoadTest, ReportsTheFolderAndFileStates) {
    EXPECT_EQ(load("messages/a.md").state, State::missing);
    write("messages/a.md", "x");
    EXPECT_EQ(load("messages/b.md").state, State::missing);
    EXPECT_EQ(load("messages/a.md/inner.md").state, State::missing);
    EXPECT_EQ(load("../outside.md").state, State::missing);
    fs::create_directories(folder() / "messages/folder.md");
    const MessageFileLoad directoryRead = load("messages/folder.md");
    EXPECT_EQ(directoryRead.state, State::unreadable);
    EXPECT_FALSE(directoryRead.failure.empty());
    if (::geteuid() != 0) {
        ::chmod((folder() / "messages/a.md").c_str(), 0);
        EXPECT_EQ(load("messages/a.md").state, State::needsAccess);
        ::chmod(folder().c_str(), 0);
        EXPECT_EQ(load("messages/a.md").state, State::needsAccess);
        ::chmod(folder().c_str(), 0755);
    }
    std::ofstream(directory / "plain-file") << "x";
    EXPECT_EQ(MessageFileLoad::load((directory / "plain-file").string(), std::nullopt, "a.md").state,
              State::missing);
}

TEST_F(MessageFileLoadTest, BuildsAMarkdownPageWithItsFrontMatter) {
    write("messages/a.md", "---\nsubject: \"Hi\"\nto: Ann <ann@x>\n---\n# Title\n\nBody \xff\xfe text");
    const MessageFileLoad result = load("messages/a.md");
    ASSERT_EQ(result.state, State::loaded);
    const MessageFileDocument& document = *result.document;
    EXPECT_EQ(document.relativePath, "messages/a.md");
    EXPECT_FALSE(document.isHTML);
    EXPECT_EQ(document.text, "---\nsubject: \"Hi\"\nto: Ann <ann@x>\n---\n# Title\n\nBody \uFFFD\uFFFD text");
    EXPECT_EQ(document.properties,
              (std::vector<MessageFileProperty>{{"subject", {"Hi"}}, {"to", {"Ann <ann@x>"}}}));
    EXPECT_NE(document.page.find("<h1>Title</h1>\n<p>Body \uFFFD\uFFFD text</p>\n\n</body></html>"),
              std::string::npos);
    EXPECT_EQ(document.page.find("subject"), std::string::npos);
}

TEST_F(MessageFileLoadTest, ShowsAnUnclosedFrontMatterAsBody) {
    write("messages/a.md", "---\nsubject: Hi\nno end");
    const MessageFileLoad result = load("messages/a.md");
    ASSERT_EQ(result.state, State::loaded);
    EXPECT_TRUE(result.document->properties.empty());
    EXPECT_NE(result.document->page.find("subject: Hi"), std::string::npos);
}

TEST_F(MessageFileLoadTest, TakesTheHTMLPathOnlyForHtmlInAnyCase) {
    write("messages/a.HTML", "<html><head><meta name=\"to\" content=\"a@x\"></head><body>x</body></html>");
    write("messages/b.htm", "<p>x</p>");
    const MessageFileLoad html = load("messages/a.HTML");
    ASSERT_EQ(html.state, State::loaded);
    EXPECT_TRUE(html.document->isHTML);
    EXPECT_EQ(html.document->properties, (std::vector<MessageFileProperty>{{"to", {"a@x"}}}));
    EXPECT_EQ(html.document->page, "<html><head>\n" + std::string(contentPolicyMeta) +
                                       "<meta name=\"to\" content=\"a@x\"></head><body>x</body></html>");
    const MessageFileLoad htm = load("messages/b.htm");
    EXPECT_FALSE(htm.document->isHTML);
    EXPECT_TRUE(htm.document->page.starts_with("<!DOCTYPE html>"));
}

// A file whose markup would make the web view's parser build millions of elements (each left
// open bold element opened again in every paragraph) is shown as its text, in either format.
TEST_F(MessageFileLoadTest, ShowsMarkupPastTheParseBudgetAsText) {
    const std::string hostile = testing_html::reopenedFormatting(3000, 1000);
    write("messages/a.html", hostile);
    write("messages/a.md", "---\nsubject: \"Hi\"\n---\n" + hostile);
    for (const char* file : {"messages/a.html", "messages/a.md"}) {
        SCOPED_TRACE(file);
        const std::string page = pageOf(file);
        EXPECT_EQ(page.find("<b class"), std::string::npos);
        EXPECT_NE(page.find("<pre>"), std::string::npos);
        EXPECT_NE(page.find(contentPolicyMeta), std::string::npos);
        EXPECT_LE(page.size(), 2 * hostile.size() + 8192);
    }
}

TEST_F(MessageFileLoadTest, InlinesOnlyImagesInsideTheFolder) {
    const std::string png = "\x89PNG\r\n\x1a\nfake";
    write("attachments/t/pic one.png", png);
    write("messages/pic.gif", "GIF89a");
    write("messages/note.txt", "not an image");
    std::ofstream(directory / "outside.png") << png;
    fs::create_directories(folder() / "messages/dir.png");
    fs::create_symlink(directory / "outside.png", folder() / "messages/link.png");
    const std::string data = "\"data:image/png;base64," + base64::encode(png) + "\"";

    struct Case {
        std::string source;
        bool inlined;
    };
    const std::vector<Case> cases{
        {R"("../attachments/t/pic%20one.png")", true},
        {R"('../attachments/t/pic one.png')", true},
        {R"("pic.gif")", true},
        {R"("../../outside.png")", false},
        {R"("../../Invoices/../outside.png")", false},
        {"\"" + (directory / "outside.png").string() + "\"", false},
        {R"("/etc/passwd.png")", false},
        {R"("#frag")", false},
        {R"("cid:pic")", false},
        {R"("https://example.com/a.png")", false},
        {R"("note.txt")", false},
        {R"("dir.png")", false},
        {R"("link.png")", false},
        {R"("bad%zzescape.png")", false},
        {R"("../attachments/t/pic%20one.png' )", false},
    };
    for (const Case& c : cases) {
        write("messages/a.html", "<body><IMG alt=x SRC = " + c.source + "></body>");
        const std::string page = pageOf("messages/a.html");
        const bool inlined = page.find("data:image/") != std::string::npos;
        EXPECT_EQ(inlined, c.inlined) << c.source;
        if (!c.inlined) {
            EXPECT_NE(page.find(c.source), std::string::npos) << c.source;
        }
    }
    write("messages/b.md", "![x](../attachments/t/pic%20one.png)");
    EXPECT_NE(pageOf("messages/b.md").find("src=" + data), std::string::npos);
}

TEST_F(MessageFileLoadTest, InlinesImagesUpToTheSizeLimit) {
    for (const auto& [size, inlined] :
         {std::pair{maximumInlinedImageBytes, true}, {maximumInlinedImageBytes + 1, false}}) {
        const fs::path image = folder() / "messages/big.png";
        fs::create_directories(image.parent_path());
        std::ofstream(image).close();
        fs::resize_file(image, size);
        const std::optional<std::string> url = imageDataURL("big.png", folder() / "messages", folder());
        EXPECT_EQ(url.has_value(), inlined) << size;
    }
}

TEST(ImageMimeType, KnowsImageExtensionsInAnyCase) {
    EXPECT_EQ(imageMimeType("a.PNG"), "image/png");
    EXPECT_EQ(imageMimeType("a.jpeg"), "image/jpeg");
    EXPECT_EQ(imageMimeType("a.svg"), "image/svg+xml");
    EXPECT_EQ(imageMimeType("a.pdf"), std::nullopt);
    EXPECT_EQ(imageMimeType("png"), std::nullopt);
}

} // namespace
} // namespace corvane
