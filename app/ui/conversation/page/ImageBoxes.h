#pragma once

#include "app/ui/conversation/page/PageImages.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane {

namespace html {
class Document;
} // namespace html

// The size a picture asks for on a page, in CSS pixels; 0 for a side that is unknown.
struct ImageBox {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const ImageBox&) const = default;
};

// The pixel size an image file's header gives (PNG, GIF, JPEG, BMP, WebP); none for any other
// file or a header cut short.
std::optional<ImageBox> imageFileSize(std::string_view bytes);

// The page's pictures in its order: the width and height each one's attributes give in pixels,
// what its file gives where it is one of `images` (one attribute scales the file's other side),
// or nothing known.
std::vector<ImageBox> pageImageBoxes(const html::Document& page, const std::vector<PageImage>& images);

} // namespace corvane
