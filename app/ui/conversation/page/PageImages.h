#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The images a message page shows, each served once under its own URL however often the page
// refers to it, so a page never carries the same image twice.
namespace corvane {

struct PageImage {
    // Unique in the process; the image's URL is `pageImageURL(number)`.
    std::uint64_t number = 0;
    std::string mimeType;
    std::string bytes;

    bool operator==(const PageImage&) const = default;
};

// What one page may carry in images altogether (48 MiB); references past it stay as written.
inline constexpr std::uintmax_t maximumPageImageBytes = 50'331'648;

// "corvane-page://message.corvane.invalid/?corvane-image=<number>".
std::string pageImageURL(std::uint64_t number);
// The number in an image URL's query value, none for anything else.
std::optional<std::uint64_t> pageImageNumber(std::string_view queryValue);
inline constexpr std::string_view pageImageQueryItem = "corvane-image";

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
    std::map<std::string, std::optional<std::uint64_t>> known_;
    std::vector<PageImage> images_;
};

} // namespace corvane
