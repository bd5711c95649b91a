#include "app/ui/conversation/page/ImageBoxes.h"

#include "core/render/html/HtmlDocument.h"

#include <charconv>
#include <map>
#include <string>

namespace corvane {
namespace {

std::uint32_t bigEndian(std::string_view bytes, std::size_t at, std::size_t length) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < length; ++index) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + index]);
    }
    return value;
}

std::uint32_t littleEndian(std::string_view bytes, std::size_t at, std::size_t length) {
    std::uint32_t value = 0;
    for (std::size_t index = length; index > 0; --index) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + index - 1]);
    }
    return value;
}

std::optional<ImageBox> jpegSize(std::string_view bytes) {
    // Segments up to the first start of frame, which holds the height and then the width.
    std::size_t at = 2;
    while (at + 9 <= bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) != 0xFF) {
            return std::nullopt;
        }
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            return ImageBox{bigEndian(bytes, at + 7, 2), bigEndian(bytes, at + 5, 2)};
        }
        at += 2 + bigEndian(bytes, at + 2, 2);
    }
    return std::nullopt;
}

std::optional<ImageBox> webpSize(std::string_view bytes) {
    if (bytes.size() < 30) {
        return std::nullopt;
    }
    const std::string_view chunk = bytes.substr(12, 4);
    if (chunk == "VP8 ") {
        return ImageBox{littleEndian(bytes, 26, 2) & 0x3FFF, littleEndian(bytes, 28, 2) & 0x3FFF};
    }
    if (chunk == "VP8L") {
        const std::uint32_t bits = littleEndian(bytes, 21, 4);
        return ImageBox{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (chunk == "VP8X") {
        return ImageBox{littleEndian(bytes, 24, 3) + 1, littleEndian(bytes, 27, 3) + 1};
    }
    return std::nullopt;
}

// A length attribute in pixels ("600", "600px"); none for a percentage or anything else.
std::optional<std::uint32_t> pixels(const std::string& value) {
    std::uint32_t number = 0;
    const char* end = value.data() + value.size();
    const auto [rest, error] = std::from_chars(value.data(), end, number);
    if (error != std::errc() || rest == value.data() || number == 0) {
        return std::nullopt;
    }
    const std::string_view unit(rest, static_cast<std::size_t>(end - rest));
    if (!unit.empty() && unit != "px") {
        return std::nullopt;
    }
    return number;
}

} // namespace

std::optional<ImageBox> imageFileSize(std::string_view bytes) {
    if (bytes.size() >= 24 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n" && bytes.substr(12, 4) == "IHDR") {
        return ImageBox{bigEndian(bytes, 16, 4), bigEndian(bytes, 20, 4)};
    }
    if (bytes.size() >= 10 && (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")) {
        return ImageBox{littleEndian(bytes, 6, 2), littleEndian(bytes, 8, 2)};
    }
    if (bytes.size() >= 4 && bytes.substr(0, 3) == "\xFF\xD8\xFF") {
        return jpegSize(bytes);
    }
    if (bytes.size() >= 26 && bytes.substr(0, 2) == "BM") {
        // Rows stored top down have a negative height.
        const auto height = static_cast<std::int32_t>(littleEndian(bytes, 22, 4));
        return ImageBox{littleEndian(bytes, 18, 4),
                        static_cast<std::uint32_t>(height < 0 ? -height : height)};
    }
    if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") {
        return webpSize(bytes);
    }
    return std::nullopt;
}

std::vector<ImageBox> pageImageBoxes(const html::Document& page, const std::vector<PageImage>& images) {
    std::map<std::string, const PageImage*> byURL;
    for (const PageImage& image : images) {
        byURL.emplace(pageImageURL(image.name), &image);
    }
    std::vector<ImageBox> boxes;
    for (const html::Node* image : page.select("img")) {
        const std::optional<std::uint32_t> width = pixels(image->attributeOrEmpty("width"));
        const std::optional<std::uint32_t> height = pixels(image->attributeOrEmpty("height"));
        std::optional<ImageBox> file;
        if (const auto served = byURL.find(image->attributeOrEmpty("src")); served != byURL.end()) {
            file = imageFileSize(served->second->bytes);
        }
        ImageBox box{width.value_or(0), height.value_or(0)};
        if (file && file->width > 0 && file->height > 0) {
            if (!width && !height) {
                box = *file;
            } else if (!height) {
                box.height = static_cast<std::uint32_t>(std::uint64_t{*width} * file->height / file->width);
            } else if (!width) {
                box.width = static_cast<std::uint32_t>(std::uint64_t{*height} * file->width / file->height);
            }
        }
        boxes.push_back(box);
    }
    return boxes;
}

} // namespace corvane
