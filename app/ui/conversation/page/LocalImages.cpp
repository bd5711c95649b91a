#include "app/ui/conversation/page/LocalImages.h"

#include "app/ui/conversation/page/MessageFilePaths.h"
#include "core/render/html/HtmlDocument.h"
#include "core/text/UnicodeText.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <utility>

namespace corvane {

std::optional<std::string> imageMimeType(const std::filesystem::path& path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"jpe", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"ico", "image/vnd.microsoft.icon"},
        {"svg", "image/svg+xml"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"heic", "image/heic"},
        {"heif", "image/heif"},
        {"avif", "image/avif"},
    }};
    std::string extension = path.extension().string();
    if (extension.size() < 2) {
        return std::nullopt;
    }
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, mime] : types) {
        if (known == extension) {
            return std::string(mime);
        }
    }
    return std::nullopt;
}

namespace {

// The file a relative source names, made normal, when it stays inside `root` by its text.
std::optional<std::filesystem::path> candidateFile(std::string_view path,
                                                   const std::filesystem::path& baseDirectory,
                                                   const std::filesystem::path& root) {
    const std::filesystem::path relative(path);
    // `base / "/etc/x"` would be "/etc/x": an absolute source never joins the base.
    if (relative.is_absolute()) {
        return std::nullopt;
    }
    std::filesystem::path candidate = (baseDirectory / relative).lexically_normal();
    if (!isLexicallyInside(candidate, root)) {
        return std::nullopt;
    }
    return candidate;
}

} // namespace

std::optional<PageImageSet::Content> localImage(std::string_view path,
                                                const std::filesystem::path& baseDirectory,
                                                const std::filesystem::path& root) {
    const std::optional<std::filesystem::path> candidate = candidateFile(path, baseDirectory, root);
    if (!candidate) {
        return std::nullopt;
    }
    const std::optional<std::string> mime = imageMimeType(*candidate);
    if (!mime) {
        return std::nullopt;
    }
    std::error_code error;
    // A link inside the folder may point anywhere: the file actually read must lie inside too.
    const std::filesystem::path resolved = std::filesystem::canonical(*candidate, error);
    std::error_code rootError;
    const std::filesystem::path resolvedRoot = std::filesystem::canonical(root, rootError);
    if (error || rootError || !isLexicallyInside(resolved, resolvedRoot) ||
        !std::filesystem::is_regular_file(resolved, error)) {
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(resolved, error);
    if (error || size > maximumInlinedImageBytes) {
        return std::nullopt;
    }
    std::ifstream file(resolved, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad() || bytes.size() > maximumInlinedImageBytes) {
        return std::nullopt;
    }
    return PageImageSet::Content{*mime, std::move(bytes)};
}

void inlineLocalImages(html::Document& document, const std::filesystem::path& baseDirectory,
                       const std::filesystem::path& root, PageImageSet& images) {
    for (html::Node* image : document.select("img[src]")) {
        if (image->elementNamespace() != html::Namespace::html) {
            continue;
        }
        // The parser has decoded the attribute's entities already.
        const std::string source = image->attributeOrEmpty("src");
        if (source.find(':') != std::string::npos || source.starts_with('/') || source.starts_with('#')) {
            continue;
        }
        const std::optional<std::string> decoded = unicode::percentDecoded(source);
        if (!decoded) {
            continue;
        }
        const std::optional<std::filesystem::path> candidate = candidateFile(*decoded, baseDirectory, root);
        if (!candidate) {
            continue;
        }
        const std::optional<std::string> url = images.url(
            "file:" + candidate->string(), [&] { return localImage(*decoded, baseDirectory, root); });
        if (url) {
            image->setAttribute("src", *url);
        }
    }
}

} // namespace corvane
