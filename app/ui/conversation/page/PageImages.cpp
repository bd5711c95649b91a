#include "app/ui/conversation/page/PageImages.h"

#include "app/ui/conversation/page/MessagePage.h"

#include <atomic>
#include <charconv>
#include <utility>

namespace corvane {
namespace {

std::uint64_t nextImageNumber() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

std::string pageImageURL(std::uint64_t number) {
    return messagePageRoot() + "?" + std::string(pageImageQueryItem) + "=" + std::to_string(number);
}

std::optional<std::uint64_t> pageImageNumber(std::string_view queryValue) {
    std::uint64_t number = 0;
    const auto [end, error] =
        std::from_chars(queryValue.data(), queryValue.data() + queryValue.size(), number);
    if (error != std::errc() || end != queryValue.data() + queryValue.size() || queryValue.empty()) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::string> PageImageSet::url(const std::string& key,
                                             const std::function<std::optional<Content>()>& read) {
    if (const auto found = known_.find(key); found != known_.end()) {
        return found->second ? std::optional<std::string>(pageImageURL(*found->second)) : std::nullopt;
    }
    std::optional<Content> content = read();
    if (!content || content->bytes.size() > limit_ - total_) {
        known_[key] = std::nullopt;
        return std::nullopt;
    }
    total_ += content->bytes.size();
    const std::uint64_t number = nextImageNumber();
    images_.push_back({number, std::move(content->mimeType), std::move(content->bytes)});
    known_[key] = number;
    return pageImageURL(number);
}

std::vector<PageImage> PageImageSet::take() {
    known_.clear();
    total_ = 0;
    return std::exchange(images_, {});
}

} // namespace corvane
