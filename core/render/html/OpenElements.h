#pragma once

// The tree builder's stack of open elements. Index 0 is the html element, the last the current
// node. Every question the rules ask of it (is an element of this name in scope, which is the
// topmost heading, table section or special element) is answered in constant time: each name and
// each group of elements is kept as a chain from its topmost member down.

#include "core/render/html/ElementKinds.h"
#include "core/render/html/HtmlDocument.h"

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane::html {

// The scopes the rules ask about, named by what bounds them beyond the default scope's elements.
enum class Scope : std::uint8_t {
    plain,    // applet, caption, html, table, td, th, marquee, object, template, and the
              // MathML and SVG elements where HTML content starts
    listItem, // and ol, ul
    button,   // and button
    table,    // html, table and template only
    select,   // every element but optgroup and option
};

class OpenElements {
public:
    struct Element {
        Node* node = nullptr;
        kinds::Name name = kinds::Name::other; // by its lower-case local name, in any namespace
        Namespace ns = Namespace::html;
        bool mathmlTextIntegration = false; // MathML mi, mo, mn, ms, mtext
        bool htmlIntegration = false;       // SVG foreignObject, desc, title; annotation-xml for HTML

        bool is(kinds::Name html) const { return ns == Namespace::html && name == html; }
        bool isIn(kinds::Group group) const { return ns == Namespace::html && kinds::isIn(name, group); }
        bool isSpecial() const;
    };

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Element& operator[](std::size_t index) const { return entries_[index].element; }
    const Element& current() const { return entries_.back().element; }
    Node& currentNode() const { return *entries_.back().element.node; }

    // How many ancestors a node in the tree has, from the nearest open one's.
    static std::size_t depthInTree(const Node& node);

    // Pushes a node already in the tree.
    void push(Node& node);
    void pop();
    // Pops every element from the current node down to the one at `index`, that one included.
    void popThrough(std::size_t index);
    void remove(std::size_t index);
    void insert(std::size_t index, Node& node);
    // Puts `node` where an element of the same name stood.
    void replace(std::size_t index, Node& node);
    // Takes the depths in the tree again of the elements from `index` up, after some moved.
    void refreshDepths(std::size_t index);

    // The index of the topmost element, or -1 when there is none: HTML elements by name, any
    // element by its lower-case local name, and the topmost of a group.
    int topmost(kinds::Name html) const { return topmostHtmlByName_[static_cast<std::size_t>(html)]; }
    int topmostHtmlNamed(const std::string& name) const;
    int topmostForeignNamed(const std::string& lowerCaseName) const;
    int topmostHtml() const { return topmostOf(htmlElement); }
    int topmostSpecial() const { return topmostOf(special); }
    // Where looking for the list item or definition to close stops: special but for address, div, p.
    int topmostItemBoundary() const { return topmostOf(itemBoundary); }
    int topmostHeading() const { return topmostOf(heading); }
    int topmostCell() const { return topmostOf(cell); }
    int topmostTableSection() const { return topmostOf(tableSection); }
    int topmostModeElement() const { return topmostOf(modeElement); }

    bool inScope(int index, Scope scope) const;
    bool hasInScope(kinds::Name html, Scope scope) const { return inScope(topmost(html), scope); }
    // Of the node, which must be open: found from the top down.
    int indexOf(const Node& node) const;

private:
    enum Chain : std::size_t {
        plainScope,
        listItemScope,
        buttonScope,
        tableScope,
        selectScope,
        special,
        itemBoundary,
        heading,
        cell,
        tableSection,
        modeElement,
        htmlElement,
        chainCount
    };

    struct Entry {
        Element element;
        int nameId = 0;
        std::uint32_t chains = 0;
        std::array<int, chainCount> below{};
        int belowSameName = -1;
    };

    Entry describe(Node& node);
    static std::uint32_t chainsOf(const Element& element);
    int topmostOf(Chain chain) const { return topmostInChain_[chain]; }
    int existingNameId(const std::string& lowerCaseName) const;
    int nameIdOf(const std::string& lowerCaseName);
    void releaseName(const Entry& entry);
    std::vector<int>& topmostByName(const Entry& entry);
    void link(std::size_t index);
    void unlink(std::size_t index);
    // Unlinks everything from the top down to `index`, and links it again after the change.
    void unlinkDownTo(std::size_t index);
    void linkFrom(std::size_t index);

    std::vector<Entry> entries_;
    std::array<int, chainCount> topmostInChain_ = filled();
    // By name id: a known name's own value, or an id given to another name while an element holds it.
    std::vector<int> topmostHtmlByName_ = std::vector<int>(kinds::nameCount, -1);
    std::vector<int> topmostForeignByName_ = std::vector<int>(kinds::nameCount, -1);
    std::vector<int> nameUses_ = std::vector<int>(kinds::nameCount, 0);
    std::unordered_map<std::string, int> otherNameIds_;
    std::vector<int> freeNameIds_;

    static std::array<int, chainCount> filled() {
        std::array<int, chainCount> chains;
        chains.fill(-1);
        return chains;
    }
};

} // namespace corvane::html
