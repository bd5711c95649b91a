#include "core/render/html/HtmlDocument.h"

#include "core/render/html/HtmlSelector.h"
#include "core/render/html/ParseArena.h"

#include <new>

namespace corvane::html {

HtmlParseError::HtmlParseError() : CorvaneError("The message's HTML could not be parsed.") {}

HtmlBudgetError::HtmlBudgetError()
    : CorvaneError("The message's HTML makes too large a tree to show formatted.") {}

HtmlMemoryError::HtmlMemoryError()
    : CorvaneError("There was not enough memory to read the message's HTML.") {}

const std::string& Node::none() {
    static const std::string empty;
    return empty;
}

const std::vector<Attribute>& Node::noAttributes() {
    static const std::vector<Attribute> empty;
    return empty;
}

bool Node::hasAttribute(std::string_view attributeName) const {
    for (const auto& attribute : attributes())
        if (attribute.name == attributeName)
            return true;
    return false;
}

std::optional<std::string> Node::attribute(std::string_view attributeName) const {
    for (const auto& attribute : attributes())
        if (attribute.name == attributeName)
            return attribute.value;
    return std::nullopt;
}

std::string Node::attributeOrEmpty(std::string_view attributeName) const {
    return attribute(attributeName).value_or(std::string());
}

void Node::setAttribute(std::string_view attributeName, std::string_view value) {
    if (!attributes_)
        attributes_ = std::make_unique<std::vector<Attribute>>();
    for (auto& attribute : *attributes_) {
        if (attribute.name == attributeName) {
            attribute.value = value;
            return;
        }
    }
    attributes_->push_back({std::string(attributeName), std::string(value)});
}

void Node::removeAttribute(std::string_view attributeName) {
    if (attributes_)
        std::erase_if(*attributes_,
                      [&](const Attribute& attribute) { return attribute.name == attributeName; });
}

std::vector<Node*> Node::children() const {
    std::vector<Node*> result;
    for (Node* child = firstChild_; child; child = child->next_)
        result.push_back(child);
    return result;
}

std::vector<Node*> Node::elementChildren() const {
    std::vector<Node*> result;
    for (Node* child = firstChild_; child; child = child->next_)
        if (child->isElement())
            result.push_back(child);
    return result;
}

Node* Node::nextInTree(const Node& scope) const {
    if (firstChild_)
        return firstChild_;
    return nextOutside(scope);
}

Node* Node::nextOutside(const Node& scope) const {
    for (const Node* node = this; node && node != &scope; node = node->parent_)
        if (node->next_)
            return node->next_;
    return nullptr;
}

Document::Document() : arena_(std::make_unique<ParseArena>()) {
    root_ = &create(NodeType::document);
}

Document::Document(Document&& other) noexcept : arena_(std::move(other.arena_)), root_(other.root_) {
    other.root_ = nullptr;
}

Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) {
        destroyNodes();
        arena_ = std::move(other.arena_);
        root_ = other.root_;
        other.root_ = nullptr;
    }
    return *this;
}

Document::~Document() {
    destroyNodes();
}

// Nodes own no other nodes, so freeing them is a flat loop however deep the tree is.
void Document::destroyNodes() {
    if (arena_)
        arena_->forEachLasting([](void* node) { static_cast<Node*>(node)->~Node(); });
}

Node& Document::create(NodeType type) {
    void* memory = arena_->allocateLasting(sizeof(Node));
    if (!memory)
        throw HtmlMemoryError();
    Node* node = new (memory) Node;
    node->type_ = type;
    return *node;
}

Node* Document::documentElement() const {
    for (Node* child = root_->firstChild(); child; child = child->nextSibling())
        if (child->is("html"))
            return child;
    return nullptr;
}

Node* Document::head() const {
    if (Node* html = documentElement())
        for (Node* child = html->firstChild(); child; child = child->nextSibling())
            if (child->is("head"))
                return child;
    return nullptr;
}

Node* Document::body() const {
    if (Node* html = documentElement())
        for (Node* child = html->firstChild(); child; child = child->nextSibling())
            if (child->is("body"))
                return child;
    return nullptr;
}

std::vector<Node*> Document::allElements() const {
    return allElements(*root_);
}

std::vector<Node*> Document::allElements(const Node& scope) const {
    std::vector<Node*> result;
    for (Node* node = scope.nextInTree(scope); node; node = node->nextInTree(scope))
        if (node->isElement())
            result.push_back(node);
    return result;
}

std::vector<Node*> Document::select(std::string_view selectors) const {
    return select(selectors, *root_);
}

std::vector<Node*> Document::select(std::string_view selectors, const Node& scope) const {
    const SelectorList list(selectors);
    std::vector<Node*> result;
    for (Node* node = scope.nextInTree(scope); node; node = node->nextInTree(scope))
        if (node->isElement() && list.matches(*node))
            result.push_back(node);
    return result;
}

void Document::detach(Node& node) {
    if (!node.parent_)
        return;
    Node& parent = *node.parent_;
    (node.previous_ ? node.previous_->next_ : parent.firstChild_) = node.next_;
    (node.next_ ? node.next_->previous_ : parent.lastChild_) = node.previous_;
    node.parent_ = node.previous_ = node.next_ = nullptr;
}

void Document::insertBefore(Node& parent, Node& child, Node* reference) {
    detach(child);
    child.parent_ = &parent;
    child.next_ = reference;
    child.previous_ = reference ? reference->previous_ : parent.lastChild_;
    (child.previous_ ? child.previous_->next_ : parent.firstChild_) = &child;
    (reference ? reference->previous_ : parent.lastChild_) = &child;
}

void Document::remove(Node& node) {
    detach(node);
}

void Document::unwrap(Node& element) {
    Node* parent = element.parent_;
    if (!parent)
        return;
    while (Node* child = element.firstChild_)
        insertBefore(*parent, *child, &element);
    detach(element);
}

} // namespace corvane::html
