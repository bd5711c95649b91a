// Reading message files from a real output folder: states, pages, inlined images.
#include "app/ui/conversation/page/MessageFileLoad.h"

#include "app/ui/conversation/page/LocalImages.h"
#include "app/ui/conversation/page/MessagePage.h"
#include "app/ui/conversation/page/ShownPart.h"
#include "core/render/html/FormattingElements.h"
#include "core/render/html/HtmlDocument.h"
#include "tests/support/MailShapes.h"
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
    EXPECT_EQ(html.document->page, "<html><head>" + std::string(contentPolicyMeta) +
                                       "<meta name=\"to\" content=\"a@x\"></head><body>x</body></html>");
    const MessageFileLoad htm = load("messages/b.htm");
    EXPECT_FALSE(htm.document->isHTML);
    EXPECT_TRUE(htm.document->page.starts_with("<!DOCTYPE html>"));
}

// A file whose markup would make a parser build millions of elements (each left-open bold
// element opened again in every paragraph) is shown formatted, in either format: each paragraph
// opens a bounded number of them again, and every paragraph's text is there.
TEST_F(MessageFileLoadTest, ShowsHostileMarkupFormattedWithinItsBounds) {
    const std::string hostile = testing_html::reopenedFormatting(3000, 1000);
    write("messages/a.html", hostile);
    write("messages/a.md", "---\nsubject: \"Hi\"\n---\n" + hostile);
    for (const char* file : {"messages/a.html", "messages/a.md"}) {
        SCOPED_TRACE(file);
        const std::string page = pageOf(file);
        const html::Document parsed = html::Document::readBack(page);
        EXPECT_EQ(parsed.select("p").size(), 1001u);
        EXPECT_LE(parsed.select("b").size(), 1000 * html::FormattingElements::maximumAfterMarker + 3000);
        EXPECT_NE(page.find(contentPolicyMeta), std::string::npos);
        EXPECT_LE(page.size(), 40 * hostile.size());
    }
}

// A file longer than a page holds gives its first part, ended at a line break, with its front
// matter; up to the limit a file gives all of itself.
TEST_F(MessageFileLoadTest, GivesTheFirstPartOfAVeryLongFile) {
    const std::string line = "A line of a very long message, in a file of many megabytes.\n";
    std::string text = "---\nsubject: Long\nto: Ann Lee <ann@example.com>\n---\n";
    while (text.size() < 25u << 20) {
        text += line;
    }
    write("messages/long.md", text);
    write("messages/long.html",
          "<html><head><meta name=\"to\" content=\"ann@example.com\"></head><body><p>" + text);
    for (const char* file : {"messages/long.md", "messages/long.html"}) {
        SCOPED_TRACE(file);
        const MessageFileLoad result = load(file);
        ASSERT_EQ(result.state, State::loaded) << result.failure;
        const MessageFileDocument& document = *result.document;
        EXPECT_TRUE(document.part.isPartial());
        EXPECT_EQ(document.part.wholeBytes, fs::file_size(folder() / file));
        EXPECT_EQ(document.part.shownBytes, document.text.size());
        EXPECT_LE(document.text.size(), shownBodyBytes);
        EXPECT_GT(document.text.size(), shownBodyBytes - line.size());
        EXPECT_TRUE(document.text.ends_with(line));
        EXPECT_TRUE(std::any_of(document.properties.begin(), document.properties.end(),
                                [](const MessageFileProperty& property) { return property.key == "to"; }));
        EXPECT_LE(document.page.size(), 2 * shownBodyBytes);
    }
    const std::string whole = text.substr(0, shownBodyBytes);
    write("messages/whole.md", whole);
    const MessageFileLoad result = load("messages/whole.md");
    ASSERT_EQ(result.state, State::loaded);
    EXPECT_FALSE(result.document->part.isPartial());
    EXPECT_EQ(result.document->text, whole);
}

TEST(ShownPart, EndsAtALineBreakOrBeforeASplitCharacter) {
    EXPECT_EQ(shownPartOf("short"), "short");
    const std::string lines = std::string(shownBodyBytes - 10, 'a') + "\n" + std::string(100, 'b');
    EXPECT_EQ(shownPartOf(lines), std::string_view(lines).substr(0, shownBodyBytes - 9));
    // One line of "é" (two bytes each) across the limit: cut between two of them.
    std::string accents = "x";
    while (accents.size() < shownBodyBytes + 10) {
        accents += "\u00e9";
    }
    const std::string_view part = shownPartOf(accents);
    EXPECT_EQ(part.size(), shownBodyBytes - 1);
    EXPECT_EQ(static_cast<unsigned char>(part.back()), 0xA9);
}

TEST_F(MessageFileLoadTest, InlinesOnlyImagesInsideTheFolder) {
    const std::string png = "\x89PNG\r\n\x1a\nfake";
    write("attachments/t/pic one.png", png);
    write("messages/pic.gif", "GIF89a");
    write("messages/note.txt", "not an image");
    std::ofstream(directory / "outside.png") << png;
    fs::create_directories(folder() / "messages/dir.png");
    fs::create_symlink(directory / "outside.png", folder() / "messages/link.png");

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
        const MessageFileLoad result = load("messages/a.html");
        ASSERT_EQ(result.state, State::loaded);
        const std::string& page = result.document->page;
        const bool inlined = page.find("?corvane-image=") != std::string::npos;
        EXPECT_EQ(inlined, c.inlined) << c.source;
        EXPECT_EQ(result.document->images.size(), c.inlined ? 1u : 0u) << c.source;
    }
    write("messages/b.md", "![x](../attachments/t/pic%20one.png)");
    const MessageFileLoad markdown = load("messages/b.md");
    ASSERT_EQ(markdown.document->images.size(), 1u);
    EXPECT_EQ(markdown.document->images.front().bytes, png);
    EXPECT_EQ(markdown.document->images.front().mimeType, "image/png");
    EXPECT_NE(
        markdown.document->page.find("src=\"" + pageImageURL(markdown.document->images.front().name) + "\""),
        std::string::npos);
}

// Markup whose serialisation reads back as another tree (nested forms in MathML turn style
// text into live elements, one more level each time) carries nothing past the policy: the page
// served reads back in a browser as itself, with the policy the only http-equiv element and no
// about: target.
TEST_F(MessageFileLoadTest, ServesOnlyAPageThatReadsBackAsItself) {
    const std::string smuggled = "<form><math><mtext></form><form><mglyph><style></math>";
    const std::vector<std::string> payloads{
        "<meta http-equiv=\"refresh\" content=\"0;url=about:blank\">",
        "<a href=\"about:blank\">away</a>",
    };
    for (const std::string extension : {"html", "md"}) {
        for (const std::string& payload : payloads) {
            for (const std::size_t levels : {1, 6}) {
                SCOPED_TRACE(extension + " " + payload + " " + std::to_string(levels));
                const std::string body = testing_html::repeatedText(levels, smuggled) + payload;
                write("messages/s." + extension, extension == "html"
                                                     ? "<html><head></head><body>" + body + "</body></html>"
                                                     : body + "\n");
                const std::string page = pageOf("messages/s." + extension);
                const html::Document read = html::Document::readBack(page);
                EXPECT_EQ(read.outerHtml(), page);
                EXPECT_EQ(read.select("meta[http-equiv]").size(), 1u) << page;
                for (const html::Node* element : read.allElements()) {
                    for (const html::Attribute& attribute : element->attributes()) {
                        EXPECT_FALSE(attribute.value.starts_with("about:")) << page;
                    }
                }
            }
        }
    }
}

// Sixty references to one image serve it once, and a page never carries more than the total limit.
TEST_F(MessageFileLoadTest, ServesEachImageOnceUpToThePageTotal) {
    const std::string picture(1 << 20, 'p');
    write("messages/big.png", picture);
    std::string html = "<body>";
    for (int reference = 0; reference < 60; ++reference) {
        html += "<img src=\"big.png\"><img src='./big.png'>";
    }
    write("messages/many.html", html + "</body>");
    const MessageFileLoad many = load("messages/many.html");
    ASSERT_EQ(many.state, State::loaded);
    ASSERT_EQ(many.document->images.size(), 1u);
    EXPECT_LT(many.document->page.size(), 20'000u);

    PageImageSet images(3u << 20);
    std::vector<std::optional<std::string>> urls;
    for (int index = 0; index < 5; ++index) {
        urls.push_back(images.url("image" + std::to_string(index), [&] {
            return std::optional(PageImageSet::Content{"image/png", picture});
        }));
    }
    EXPECT_TRUE(urls[0] && urls[1] && urls[2]);
    EXPECT_FALSE(urls[3] || urls[4]);
    EXPECT_EQ(images.url("image1", [] { return std::optional<PageImageSet::Content>(); }), urls[1]);
    EXPECT_EQ(images.totalBytes(), 3u << 20);
    EXPECT_EQ(images.take().size(), 3u);
}

// An image source is an attribute of the parsed tree: text that merely looks like one inside
// another attribute is never rewritten, so no attribute's quoting can be broken.
TEST_F(MessageFileLoadTest, RewritesOnlyRealImageSources) {
    write("messages/pic.png", "png-bytes");
    write("messages/a.html", "<body><img alt=\"x src='pic.png' y\" title='a src=\"pic.png\"'>"
                             "<p title=\"<img src='pic.png'>\">t</p><img src=\"pic.png\" alt='\"q'></body>");
    const MessageFileLoad result = load("messages/a.html");
    ASSERT_EQ(result.state, State::loaded);
    ASSERT_EQ(result.document->images.size(), 1u);
    const html::Document page = html::Document::parse(result.document->page);
    const std::vector<html::Node*> images = page.select("img");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_FALSE(images[0]->hasAttribute("src"));
    EXPECT_EQ(images[0]->attributeOrEmpty("alt"), "x src='pic.png' y");
    EXPECT_EQ(images[1]->attributeOrEmpty("src"), pageImageURL(result.document->images.front().name));
    EXPECT_EQ(images[1]->attributeOrEmpty("alt"), "\"q");
    EXPECT_EQ(page.select("p")[0]->attributeOrEmpty("title"), "<img src='pic.png'>");
    for (const html::Node* element : page.allElements()) {
        for (const html::Attribute& attribute : element->attributes()) {
            EXPECT_FALSE(attribute.name.starts_with("on")) << attribute.name;
        }
    }
}

TEST_F(MessageFileLoadTest, InlinesImagesUpToTheSizeLimit) {
    for (const auto& [size, inlined] :
         {std::pair{maximumInlinedImageBytes, true}, {maximumInlinedImageBytes + 1, false}}) {
        const fs::path image = folder() / "messages/big.png";
        fs::create_directories(image.parent_path());
        std::ofstream(image).close();
        fs::resize_file(image, size);
        const auto url = localImage("big.png", folder() / "messages", folder());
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
