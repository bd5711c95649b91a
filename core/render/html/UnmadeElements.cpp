#include "core/render/html/UnmadeElements.h"

namespace corvane::html {

void UnmadeElements::push(Element element) {
    if (elements_.size() >= maximum)
        return;
    const auto [named, inserted] = topmostByName_.try_emplace(element.lowerCaseName, -1);
    element.belowSameName = named->second;
    named->second = static_cast<int>(elements_.size());
    elements_.push_back(std::move(element));
}

// One by one, as they were pushed: clearing the whole index would cost its every bucket each time.
void UnmadeElements::pop() {
    const Element& element = elements_.back();
    if (element.belowSameName >= 0)
        topmostByName_[element.lowerCaseName] = element.belowSameName;
    else
        topmostByName_.erase(element.lowerCaseName);
    elements_.pop_back();
}

void UnmadeElements::popThrough(std::size_t index) {
    while (elements_.size() > index)
        pop();
}

int UnmadeElements::topmostNamed(const std::string& lowerCaseName) const {
    const auto found = topmostByName_.find(lowerCaseName);
    return found == topmostByName_.end() ? -1 : found->second;
}

} // namespace corvane::html
