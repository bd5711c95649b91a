// Making the tree's nodes and putting them in place, within the bounds.

#include "core/render/html/CharacterReferences.h"
#include "core/render/html/ForeignNames.h"
#include "core/render/html/TreeBuilder.h"

namespace corvane::html {

using kinds::Name;

// The appropriate place for inserting a node, foster parenting included.
TreeBuilder::Place TreeBuilder::appropriatePlace(int overrideTarget) const {
    const auto targetAt = overrideTarget >= 0 ? static_cast<std::size_t>(overrideTarget) : open_.size() - 1;
    const OpenElements::Element& target = open_[targetAt];
    if (!fosterParenting_ || !target.isIn(kinds::tableStructure))
        return {target.node, nullptr};
    const int lastTemplate = open_.topmost(Name::template_);
    const int lastTable = open_.topmost(Name::table);
    if (lastTemplate >= 0 && lastTemplate > lastTable)
        return {open_[static_cast<std::size_t>(lastTemplate)].node, nullptr};
    if (lastTable < 0)
        return {open_[0].node, nullptr};
    Node* table = open_[static_cast<std::size_t>(lastTable)].node;
    if (table->parent())
        return {table->parent(), table};
    return {open_[static_cast<std::size_t>(lastTable) - 1].node, nullptr};
}

void TreeBuilder::insertAt(const Place& place, Node& node) {
    Document::insertBefore(*place.parent, node, place.before);
}

void TreeBuilder::insertCharacters(std::string_view characters) {
    if (characters.empty())
        return;
    const Place place = appropriatePlace();
    Node* previous = place.before ? place.before->previousSibling() : place.parent->lastChild();
    spend(characters.size());
    if (previous && previous->isText()) {
        previous->value_ += characters;
        return;
    }
    Node& text = makeNode(NodeType::text);
    text.value_ = characters;
    insertAt(place, text);
}

Node* TreeBuilder::insertHtmlElement(Input& input) {
    return insertElement(input.tagName(), Namespace::html, &input.tag->attributes);
}

Node* TreeBuilder::insertHtmlElementNamed(std::string_view name) {
    return insertElement(std::string(name), Namespace::html, nullptr);
}

Node* TreeBuilder::insertForeignElement(Input& input, Namespace ns) {
    return insertElement(input.tagName(), ns, &input.tag->attributes);
}

Node* TreeBuilder::insertElement(std::string name, Namespace ns,
                                 const std::vector<TokenAttribute>* attributes) {
    std::size_t attributeCount = attributes ? attributes->size() : 0;
    const Place place = appropriatePlace();
    if (!roomForElement(attributeCount, place))
        return nullptr;
    if (ns == Namespace::svg)
        adjustSvgElementName(name);
    Node& element = makeNode(NodeType::element);
    element.value_ = std::move(name);
    element.namespace_ = ns;
    reserveAttributes(element, attributeCount);
    for (std::size_t i = 0; i < attributeCount; ++i) {
        const TokenAttribute& attribute = (*attributes)[i];
        std::string attributeName = attribute.name;
        if (ns == Namespace::svg)
            adjustSvgAttributeName(attributeName);
        else if (ns == Namespace::mathml)
            adjustMathMLAttributeName(attributeName);
        std::string value;
        appendCharacters(value, attribute.value, TextSource::attributeValue);
        ++nodes_;
        addAttribute(element, std::move(attributeName), std::move(value));
    }
    insertAt(place, element);
    open_.push(element);
    return &element;
}

// The html, head and body elements: made whatever the budget, which counts them from the start.
Node& TreeBuilder::insertStructureElement(std::string_view name, Input* input) {
    Node& element = makeNode(NodeType::element);
    --nodes_;
    element.value_ = name;
    if (input)
        addMissingAttributes(element, *input);
    insertAt(open_.empty() ? Place{&document_.root(), nullptr} : appropriatePlace(), element);
    open_.push(element);
    return element;
}

Node* TreeBuilder::copyOfFormattingElement(const Node& original) {
    Node& copy = makeNode(NodeType::element);
    copy.value_ = original.value_;
    reserveAttributes(copy, original.attributes().size());
    for (const Attribute& attribute : original.attributes()) {
        ++nodes_;
        addAttribute(copy, attribute.name, attribute.value);
    }
    return &copy;
}

// Depth and Nodes: room for one more open element, at `place`; without its attributes when only
// that fits. Once not even that fits, the tree is full.
bool TreeBuilder::roomForElement(std::size_t& attributes, const Place& place) {
    if (full_ || !roomInDepth(place))
        return false;
    const std::size_t reserve = textReserve(open_.size() + 1);
    if (nodes_ + 1 + attributes + reserve <= budget_)
        return true;
    attributes = 0;
    if (nodes_ + 1 + reserve <= budget_)
        return true;
    full_ = true;
    return false;
}

// Depth: an element at `place` stands no deeper than the bound, and the open elements are no more
// than that. (The tree is deeper than the stack where an element taken off it stays above what is
// still open inside it: a form closed by its end tag, a link closed by the next one.)
bool TreeBuilder::roomInDepth(const Place& place) const {
    return open_.size() < maximumDepth && OpenElements::depthInTree(*place.parent) + 1 <= maximumDepth;
}

// Nodes and Copies: room for copies of the elements, taking their bytes when there is.
bool TreeBuilder::roomForCopies(const std::vector<const Node*>& originals) {
    std::size_t nodes = 0;
    std::size_t bytes = 0;
    for (const Node* original : originals) {
        nodes += 1 + original->attributes().size();
        bytes += original->name().size() + 2;
        for (const Attribute& attribute : original->attributes())
            bytes += attribute.name.size() + attribute.value.size() + 4;
    }
    if (full_ || nodes_ + nodes + textReserve(open_.size() + originals.size()) > budget_) {
        full_ = true;
        return false;
    }
    // As many bytes as the input has had, and a little more for the first ones.
    if (copiedBytes_ + bytes > tokenizer_.consumed() + 4096)
        return false;
    copiedBytes_ += bytes;
    return true;
}

Node& TreeBuilder::makeNode(NodeType type) {
    if (limits_.memory && !limits_.memory(sizeof(Node)))
        throw HtmlMemoryError();
    spend(sizeof(Node));
    if (type == NodeType::text && !full_ && nodes_ + 1 + textReserve(open_.size()) > budget_)
        full_ = true; // Nodes: the text from here on takes the reserve
    ++nodes_;
    return document_.create(type);
}

void TreeBuilder::reserveAttributes(Node& element, std::size_t count) {
    if (count == 0)
        return;
    if (!element.attributes_) {
        element.attributes_ = std::make_unique<std::vector<Attribute>>();
        spend(sizeof(std::vector<Attribute>));
    }
    element.attributes_->reserve(element.attributes_->size() + count);
}

void TreeBuilder::addAttribute(Node& element, std::string name, std::string value) {
    reserveAttributes(element, element.attributes_ ? 0 : 1);
    spend(sizeof(Attribute) + name.size() + value.size());
    element.attributes_->push_back({std::move(name), std::move(value)});
}

void TreeBuilder::spend(std::size_t bytes) {
    if (bytes > allocationLeft_)
        throw HtmlBudgetError();
    allocationLeft_ -= bytes;
}

} // namespace corvane::html
