#include "core/render/html/FormattingElements.h"

#include <algorithm>
#include <functional>

namespace corvane::html {
namespace {

std::size_t hashOf(const Node& element) {
    std::size_t hash = element.attributes().size();
    for (const Attribute& attribute : element.attributes())
        hash += std::hash<std::string>{}(attribute.name) * 31 + std::hash<std::string>{}(attribute.value);
    return hash;
}

// As the rules compare elements' attributes: the same ones in any order.
bool sameAttributes(const Node& a, const Node& b) {
    const auto& ours = a.attributes();
    const auto& theirs = b.attributes();
    if (ours.size() != theirs.size())
        return false;
    if (ours == theirs)
        return true;
    for (const auto& attribute : ours)
        if (std::find(theirs.begin(), theirs.end(), attribute) == theirs.end())
            return false;
    return true;
}

} // namespace

std::size_t FormattingElements::afterLastMarker() const {
    std::size_t at = entries_.size();
    while (at > 0 && !entries_[at - 1].isMarker())
        --at;
    return at;
}

void FormattingElements::push(Node& element, kinds::Name name) {
    const std::size_t start = afterLastMarker();
    const std::size_t hash = hashOf(element);
    int alike = 0;
    std::size_t earliest = 0;
    for (std::size_t i = entries_.size(); i-- > start;) {
        const Entry& entry = entries_[i];
        if (entry.name == name && entry.attributesHash == hash && sameAttributes(*entry.element, element)) {
            ++alike;
            earliest = i;
        }
    }
    if (alike >= 3)
        remove(earliest);
    if (entries_.size() - start >= maximumAfterMarker) {
        // The first ones hold what a mail's parts share (its font, say), the last ones what
        // is being read: one from the middle goes. Never a link, of which the list holds only
        // one: one left open with no entry would take the next link inside it.
        std::size_t evicted = start + maximumAfterMarker / 2;
        while (entries_[evicted].name == kinds::Name::a)
            ++evicted;
        remove(evicted);
    }
    entries_.push_back({&element, name, hash});
}

void FormattingElements::clearToLastMarker() {
    while (!entries_.empty()) {
        const bool marker = entries_.back().isMarker();
        entries_.pop_back();
        if (marker)
            return;
    }
}

int FormattingElements::lastNamed(kinds::Name name) const {
    for (std::size_t i = entries_.size(); i-- > 0;) {
        if (entries_[i].isMarker())
            return -1;
        if (entries_[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

int FormattingElements::indexOf(const Node& element) const {
    for (std::size_t i = entries_.size(); i-- > 0 && !entries_[i].isMarker();)
        if (entries_[i].element == &element)
            return static_cast<int>(i);
    return -1;
}

void FormattingElements::remove(std::size_t index) {
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

void FormattingElements::insert(std::size_t index, Node& element, kinds::Name name) {
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index), {&element, name, hashOf(element)});
}

} // namespace corvane::html
