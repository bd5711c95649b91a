#pragma once

// A small mutable HTML document, built by our tree builder from a message's HTML, or by the
// gumbo parser from a page read back as a browser reads it. Every operation walks the tree
// with loops over parent and sibling links, never by recursion, so a deeply nested
// document costs heap memory, not stack.

#include "core/base/LoggableError.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::html {

class HtmlParseError : public CorvaneError, public LoggableError {
public:
    HtmlParseError();
};

// The parse asked for more memory than a document of its size may cost (see
// `allocationBudget`); the caller shows the document's text instead.
class HtmlBudgetError : public CorvaneError {
public:
    HtmlBudgetError();
};

// The system gave the parser no more memory; the message cannot be rendered now.
class HtmlMemoryError : public CorvaneError, public LoggableError {
public:
    HtmlMemoryError();
};

// How many bytes a parse may allocate in all for a document of `bytes`: what the nodes that the
// tree builder lets such a document make can cost, with room to spare. Only a bound that did
// not hold would reach it.
std::size_t allocationBudget(std::size_t bytes);

// What one parse may use: bytes in all, and (in tests, to run the memory dry) whether each block
// may be had.
struct ParseLimits {
    using MemoryCheck = bool (*)(std::size_t);

    std::size_t allocationBudget = 0;
    MemoryCheck memory = nullptr;
};

enum class NodeType : std::uint8_t { document, doctype, element, text, comment };

enum class Namespace : std::uint8_t { html, svg, mathml };

class ParseArena;

struct Attribute {
    // As the parser gives it: lower case, foreign prefixes kept ("xlink:href").
    std::string name;
    std::string value;

    bool operator==(const Attribute&) const = default;
};

class Document;

// A node belongs to its document, which frees every node at once; pointers stay valid
// for the document's life, also for nodes that were removed from the tree.
class Node {
public:
    NodeType type() const { return type_; }
    bool isElement() const { return type_ == NodeType::element; }
    bool isText() const { return type_ == NodeType::text; }
    bool isDoctype() const { return type_ == NodeType::doctype; }

    // Element: the tag name (HTML names lower case, unknown tags by their own name,
    // SVG names in their SVG case). Doctype: its name. Empty for other nodes.
    const std::string& name() const { return isElement() || isDoctype() ? value_ : none(); }
    Namespace elementNamespace() const { return namespace_; }
    bool is(std::string_view tagName) const { return isElement() && value_ == tagName; }

    // Text: its whole text, unnormalised. Comment: its data. Empty for other nodes.
    const std::string& text() const {
        return type_ == NodeType::text || type_ == NodeType::comment ? value_ : none();
    }

    // Attributes in document order. Names are matched exactly (they are lower case).
    const std::vector<Attribute>& attributes() const { return attributes_ ? *attributes_ : noAttributes(); }
    bool hasAttribute(std::string_view attributeName) const;
    std::optional<std::string> attribute(std::string_view attributeName) const;
    // The value, or the empty text when the attribute is missing.
    std::string attributeOrEmpty(std::string_view attributeName) const;
    // Changes the value in place, or appends the attribute when it is missing.
    void setAttribute(std::string_view attributeName, std::string_view value);
    void removeAttribute(std::string_view attributeName);

    Node* parent() const { return parent_; }
    Node* firstChild() const { return firstChild_; }
    Node* lastChild() const { return lastChild_; }
    Node* nextSibling() const { return next_; }
    Node* previousSibling() const { return previous_; }
    std::vector<Node*> children() const;
    std::vector<Node*> elementChildren() const;

    // The next node in document order within `scope`'s subtree (scope itself excluded),
    // or null at the end: for (auto* n = scope.nextInTree(scope); n; n = n->nextInTree(scope)).
    Node* nextInTree(const Node& scope) const;
    // The node after this one's subtree, within `scope`'s subtree.
    Node* nextOutside(const Node& scope) const;

private:
    friend class Document;
    friend class GumboTreeCopy;
    friend class OpenElements;
    friend class TreeBuilder;

    static const std::string& none();
    static const std::vector<Attribute>& noAttributes();

    NodeType type_ = NodeType::element;
    Namespace namespace_ = Namespace::html;
    bool open_ = false;       // on the tree builder's stack of open elements, while it builds
    std::uint16_t depth_ = 0; // its ancestors, while it is open
    std::string value_;       // the name or the text
    std::unique_ptr<std::vector<Attribute>> attributes_; // null while there are none
    Node* parent_ = nullptr;
    Node* firstChild_ = nullptr;
    Node* lastChild_ = nullptr;
    Node* previous_ = nullptr;
    Node* next_ = nullptr;
};

class Document {
public:
    // Parses a complete document: names lower-cased, missing html, head and body
    // supplied, a document type declaration kept as the first child node. The tree is built by
    // TreeBuilder, whose bounds make any text parse in time and memory linear in its size.
    // Throws HtmlBudgetError when the tree would take more than `allocationBudget` allows and
    // HtmlMemoryError when memory runs out.
    static Document parse(std::string_view html);
    static Document parse(std::string_view html, const ParseLimits& limits);
    // Parses a serialisation of a document that `parse` built, as a browser reads it: with gumbo,
    // a parser of its own, as the text stands, which such text can afford (it nests no deeper,
    // and makes no more elements, than the document it was written from). Throws as `parse`
    // does, and HtmlParseError when gumbo fails.
    static Document readBack(std::string_view serialisation);

    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    Node& root() { return *root_; } // the document node
    const Node& root() const { return *root_; }
    Node* documentElement() const; // the html element
    Node* head() const;
    Node* body() const;

    // Elements in document order, `scope` excluded.
    std::vector<Node*> allElements() const;
    std::vector<Node*> allElements(const Node& scope) const;

    // Elements below `scope` (or the whole document) matching a selector list: comma
    // separated selectors of a type ("p", "*"), optionally followed by attribute tests
    // ("meta[charset]", "[href]", "a[rel=nofollow]"). Throws std::invalid_argument
    // for anything else.
    std::vector<Node*> select(std::string_view selectors) const;
    std::vector<Node*> select(std::string_view selectors, const Node& scope) const;

    // Takes the node with its whole subtree out of the tree.
    void remove(Node& node);
    // Replaces the element by its child nodes, in their order.
    void unwrap(Node& element);
    // Parses `html` as a fragment in the context of `element` and puts its nodes in front
    // of the element's first child. Throws as `parse` does.
    void prependHtml(Node& element, std::string_view html);

    // The serialisation of the whole document (every child of the document node), by the
    // HTML standard's rules, without pretty printing.
    std::string outerHtml() const;
    // One node with its subtree.
    static std::string outerHtml(const Node& node);
    // The node's children.
    static std::string innerHtml(const Node& node);

private:
    friend class GumboTreeCopy;
    friend class TreeBuilder;
    Document();
    Node& create(NodeType type);
    static void detach(Node& node);
    static void insertBefore(Node& parent, Node& child, Node* reference);

    void destroyNodes();

    // The nodes live in the arena the parser's blocks come from.
    std::unique_ptr<ParseArena> arena_;
    Node* root_ = nullptr;
};

} // namespace corvane::html
