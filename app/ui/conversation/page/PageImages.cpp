#include "app/ui/conversation/page/PageImages.h"

#include "app/ui/conversation/page/MessagePage.h"
#include "core/platform/Base64.h"
#include "core/platform/SecureRandom.h"

#include <utility>

namespace corvane {

std::string pageImageURL(std::string_view name) {
    return messagePageRoot() + "?" + std::string(pageImageQueryItem) + "=" + std::string(name);
}

std::string unguessablePageName() {
    return base64::encodeURLSafe(secureRandom::bytes(16));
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
    std::string name = unguessablePageName();
    std::string url = pageImageURL(name);
    images_.push_back({name, std::move(content->mimeType), std::move(content->bytes)});
    known_[key] = std::move(name);
    return url;
}

std::vector<PageImage> PageImageSet::take() {
    known_.clear();
    total_ = 0;
    return std::exchange(images_, {});
}

} // namespace corvane
