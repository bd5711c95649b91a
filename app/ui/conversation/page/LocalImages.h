#pragma once

#include "app/ui/conversation/page/PageImages.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::html {
class Document;
}

namespace corvane {

// Images larger than this stay as written (15 MiB; a file of exactly this size is inlined).
inline constexpr std::uintmax_t maximumInlinedImageBytes = 15'728'640;

// The MIME type of an image file from its extension (any case), none when it names no image type.
std::optional<std::string> imageMimeType(const std::filesystem::path& path);

// Every `<img src>` of the parsed page that names a local file inside `root` pointed at that image
// in `images`, read once however often it is named. Sources with a scheme, absolute paths and
// fragments are left alone, as is every image that cannot be read or no longer fits; the page's
// content policy then keeps it from loading.
void inlineLocalImages(html::Document& document, const std::filesystem::path& baseDirectory,
                       const std::filesystem::path& root, PageImageSet& images);

// One image file's type and bytes, or none when it lies outside `root` (also through a symbolic
// link), is not a regular image file, is too large or cannot be read.
std::optional<PageImageSet::Content> localImage(std::string_view path,
                                                const std::filesystem::path& baseDirectory,
                                                const std::filesystem::path& root);

} // namespace corvane
