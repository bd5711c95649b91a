#pragma once

// The SVG and MathML elements the tree builder could not make (too deep, or past the node budget)
// but still reads what follows as inside, until their end tags: the elements it would have pushed
// on the stack of open elements above the current node.

#include "core/render/html/ElementKinds.h"
#include "core/render/html/HtmlDocument.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace corvane::html {

class UnmadeElements {
public:
    struct Element {
        std::string lowerCaseName;
        kinds::Name name = kinds::Name::other;
        Namespace ns = Namespace::svg;
        bool mathmlTextIntegration = false;
        bool htmlIntegration = false;
        int belowSameName = -1;
    };

    // Those kept track of at once; deeper ones are taken as closed where they open.
    static constexpr std::size_t maximum = 1024;

    bool empty() const { return elements_.empty(); }
    std::size_t size() const { return elements_.size(); }
    const Element& top() const { return elements_.back(); }

    void push(Element element);
    void pop();
    // Pops the element at `index` and all above it.
    void popThrough(std::size_t index);
    void clear() { popThrough(0); }
    // The topmost element of the name, or -1.
    int topmostNamed(const std::string& lowerCaseName) const;

private:
    std::vector<Element> elements_;
    std::unordered_map<std::string, int> topmostByName_;
};

} // namespace corvane::html
