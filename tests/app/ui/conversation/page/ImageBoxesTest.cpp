// The sizes a page's pictures ask for: from their attributes, or from their files' headers.
#include "app/ui/conversation/page/ImageBoxes.h"

#include "core/render/html/HtmlDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

std::string bigEndian(std::uint32_t value, int bytes) {
    std::string out;
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out += static_cast<char>(value >> shift & 0xFF);
    }
    return out;
}

std::string littleEndian(std::uint32_t value, int bytes) {
    std::string out;
    for (int index = 0; index < bytes; ++index) {
        out += static_cast<char>(value >> (8 * index) & 0xFF);
    }
    return out;
}

std::string png(std::uint32_t width, std::uint32_t height) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13, 4) + "IHDR" + bigEndian(width, 4) +
           bigEndian(height, 4) + std::string("\x08\x02\0\0\0", 5);
}

std::string jpeg(std::uint32_t width, std::uint32_t height) {
    // A JFIF segment before the frame, as cameras and editors write them.
    const std::string app0 =
        std::string("\xFF\xE0", 2) + bigEndian(16, 2) + std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14);
    return std::string("\xFF\xD8", 2) + app0 + std::string("\xFF\xC2", 2) + bigEndian(17, 2) + "\x08" +
           bigEndian(height, 2) + bigEndian(width, 2) + std::string(12, '\0');
}

TEST(ImageBoxes, ReadTheSizeAnImageFileGives) {
    const struct {
        const char* name;
        std::string bytes;
        std::optional<ImageBox> size;
    } cases[] = {
        {"PNG", png(900, 600), ImageBox{900, 600}},
        {"GIF", "GIF89a" + littleEndian(320, 2) + littleEndian(50, 2) + std::string(4, '\0'),
         ImageBox{320, 50}},
        {"progressive JPEG after a JFIF segment", jpeg(1024, 768), ImageBox{1024, 768}},
        {"BMP stored top down", "BM" + std::string(16, '\0') + littleEndian(64, 4) + littleEndian(-48, 4),
         ImageBox{64, 48}},
        {"lossless WebP",
         "RIFF" + littleEndian(0, 4) + "WEBPVP8L" + littleEndian(0, 4) + "\x2F" +
             littleEndian((199u) | (99u << 14), 4) + std::string(5, '\0'),
         ImageBox{200, 100}},
        {"a PNG cut short", png(900, 600).substr(0, 20), std::nullopt},
        {"a JPEG without a frame", std::string("\xFF\xD8\xFF\xE0", 4) + bigEndian(200, 2), std::nullopt},
        {"text", "<svg width=\"10\" height=\"10\"/>", std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(imageFileSize(testCase.bytes), testCase.size);
    }
}

TEST(ImageBoxes, TakeAPicturesAttributesAndElseItsFile) {
    const std::vector<PageImage> served{{"photo", "image/png", png(900, 600)}};
    const std::string photo = pageImageURL("photo");
    const struct {
        const char* name;
        std::string image;
        ImageBox box;
    } cases[] = {
        {"both attributes",
         "<img src=\"https://example.com/a.png\" width=\"600\" height=\"300\">",
         {600, 300}},
        {"pixels written with their unit", "<img width=\"600px\" height=\"300px\">", {600, 300}},
        {"the served file's size", "<img src=\"" + photo + "\">", {900, 600}},
        {"a width scales the file's height", "<img src=\"" + photo + "\" width=\"450\">", {450, 300}},
        {"a height scales the file's width", "<img src=\"" + photo + "\" height=\"200\">", {300, 200}},
        {"a share of the width is no size", "<img src=\"https://example.com/a.png\" width=\"100%\">", {0, 0}},
        {"a remote picture without attributes", "<img src=\"https://example.com/a.png\">", {0, 0}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const html::Document page = html::Document::parse("<p>Before</p>" + testCase.image + "<p>After</p>");
        EXPECT_EQ(pageImageBoxes(page, served), std::vector<ImageBox>{testCase.box});
    }
}

} // namespace
} // namespace corvane
