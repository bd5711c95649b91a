#pragma once

// A small mutable HTML document over the gumbo parser. Every operation walks the tree
// with loops over parent and sibling links, never by recursion, so a deeply nested
// document costs heap memory, not stack.

#include "core/base/LoggableError.h"

#include <cstddef>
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

// The parser's tree grew past what a document of its size may cost (see `allocationBudget`);
// the caller shows the document's text instead.
class HtmlBudgetError : public CorvaneError {
public:
    HtmlBudgetError();
};

// The system gave the parser no more memory; the message cannot be rendered now.
class HtmlMemoryError : public CorvaneError, public LoggableError {
public:
    HtmlMemoryError();
};

// How many bytes the parser may allocate in all for a document of `bytes`: several times
// what real mail needs, far below what reopened formatting elements make of a hostile one.
std::size_t allocationBudget(std::size_t bytes);

// What one parse may use: bytes in all, and where they come from (`std::malloc` when null,
// in tests a source that runs dry).
struct ParseLimits {
    using MemorySource = void* (*)(std::size_t);

    std::size_t allocationBudget = 0;
    MemorySource memory = nullptr;
};

enum class NodeType { document, doctype, element, text, comment };

enum class Namespace { html, svg, mathml };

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
    const std::string& name() const { return name_; }
    Namespace elementNamespace() const { return namespace_; }
    bool is(std::string_view tagName) const { return isElement() && name_ == tagName; }

    // Text: its whole text, unnormalised. Comment: its data. Empty for other nodes.
    const std::string& text() const { return text_; }

    // Attributes in document order. Names are matched exactly (they are lower case).
    const std::vector<Attribute>& attributes() const { return attributes_; }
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
    friend class TreeBuilder;

    NodeType type_ = NodeType::element;
    Namespace namespace_ = Namespace::html;
    std::string name_;
    std::string text_;
    std::vector<Attribute> attributes_;
    Node* parent_ = nullptr;
    Node* firstChild_ = nullptr;
    Node* lastChild_ = nullptr;
    Node* previous_ = nullptr;
    Node* next_ = nullptr;
};

class Document {
public:
    // Parses a complete document: names lower-cased, missing html, head and body
    // supplied, a document type declaration kept as the first child node.
    // Throws HtmlParseError when the parser fails, HtmlBudgetError when it allocates more
    // than `allocationBudget` allows and HtmlMemoryError when memory runs out.
    static Document parse(std::string_view html);
    static Document parse(std::string_view html, const ParseLimits& limits);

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
    friend class TreeBuilder;
    Document();
    Node& create(NodeType type);
    static void detach(Node& node);
    static void insertBefore(Node& parent, Node& child, Node* reference);

    std::vector<std::unique_ptr<Node>> nodes_;
    Node* root_ = nullptr;
};

} // namespace corvane::html
