#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The images a message page shows, each served once under its own URL however often the page
// refers to it, so a page never carries the same image twice.
namespace corvane {

struct PageImage {
    // Drawn from the secure random generator, so no other page can name it; the image's URL is
    // `pageImageURL(name)`.
    std::string name;
    std::string mimeType;
    std::string bytes;

    bool operator==(const PageImage&) const = default;
};

// What one page may carry in images altogether (48 MiB); references past it stay as written.
inline constexpr std::uintmax_t maximumPageImageBytes = 50'331'648;

// "corvane-page://message.corvane.invalid/?corvane-image=<name>".
std::string pageImageURL(std::string_view name);
inline constexpr std::string_view pageImageQueryItem = "corvane-image";

// A name for a page or an image that nobody can guess: 128 random bits, URL-safe.
std::string unguessablePageName();

// The images of one page being built: each key (a file or a Content-ID) is read once and gets
// one URL; reading stops adding images once the total would pass the limit.
class PageImageSet {
public:
    struct Content {
        std::string mimeType;
        std::string bytes;
    };

    explicit PageImageSet(std::uintmax_t totalLimit = maximumPageImageBytes) : limit_(totalLimit) {}

    // The URL for the image under `key`; `read` runs the first time a key is asked for. None when
    // it gives nothing or the image does not fit in what is left of the limit.
    std::optional<std::string> url(const std::string& key,
                                   const std::function<std::optional<Content>()>& read);

    std::uintmax_t totalBytes() const { return total_; }
    std::vector<PageImage> take();

private:
    std::uintmax_t limit_;
    std::uintmax_t total_ = 0;
    // Each key's image name, none when it gave no image.
    std::map<std::string, std::optional<std::string>> known_;
    std::vector<PageImage> images_;
};

} // namespace corvane
