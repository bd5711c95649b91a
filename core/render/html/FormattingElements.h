#pragma once

// The tree builder's list of active formatting elements: the formatting elements opened since the
// last marker (a cell, a caption, an applet, marquee, object or template), which the rules open
// again where markup left them open, and the markers.

#include "core/render/html/ElementKinds.h"
#include "core/render/html/HtmlDocument.h"

#include <vector>

namespace corvane::html {

class FormattingElements {
public:
    // Elements after the last marker kept at most (the rules keep any number): opening them all
    // again costs as many elements each time. See `push` for which one goes.
    static constexpr std::size_t maximumAfterMarker = 12;

    struct Entry {
        Node* element = nullptr; // null for a marker
        kinds::Name name = kinds::Name::other;
        std::size_t attributesHash = 0; // the same for the same attributes in any order

        bool isMarker() const { return element == nullptr; }
    };

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const Entry& operator[](std::size_t index) const { return entries_[index]; }

    void pushMarker() { entries_.push_back({}); }
    // A formatting element just inserted, after the rules that keep no more than three alike.
    void push(Node& element, kinds::Name name);
    void clearToLastMarker();

    // The last element of the name after the last marker, or -1.
    int lastNamed(kinds::Name name) const;
    // The element's entry after the last marker, or -1. (The elements the rules look for there
    // were opened after the element that put the marker.)
    int indexOf(const Node& element) const;
    void remove(std::size_t index);
    void insert(std::size_t index, Node& element, kinds::Name name);
    // Puts a copy of the entry's element in its place.
    void replace(std::size_t index, Node& copy) { entries_[index].element = &copy; }

private:
    std::size_t afterLastMarker() const;

    std::vector<Entry> entries_;
};

} // namespace corvane::html
