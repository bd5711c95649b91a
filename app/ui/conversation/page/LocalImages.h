#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Images larger than this stay as written (15 MiB; a file of exactly this size is inlined).
inline constexpr std::uintmax_t maximumInlinedImageBytes = 15'728'640;

// The MIME type of an image file from its extension (any case), none when it names no image type.
std::optional<std::string> imageMimeType(const std::filesystem::path& path);

// Every `<img src>` that names a local file inside `root` replaced by that image as a data: URL.
// Sources with a scheme, absolute paths and fragments are left alone, as is every image that
// cannot be read; the page's content policy then keeps it from loading.
std::string inlineLocalImages(std::string_view html, const std::filesystem::path& baseDirectory,
                              const std::filesystem::path& root);

// The data: URL of one image, or none when it lies outside `root` (also through a symbolic
// link), is not a regular image file, is too large or cannot be read.
std::optional<std::string> imageDataURL(std::string_view path, const std::filesystem::path& baseDirectory,
                                        const std::filesystem::path& root);

} // namespace corvane
