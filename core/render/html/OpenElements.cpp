#include "core/render/html/OpenElements.h"

#include "core/platform/AsciiText.h"

namespace corvane::html {
namespace {

using kinds::Name;

bool isMathMLTextIntegrationPoint(Namespace ns, Name name) {
    return ns == Namespace::mathml && (name == Name::mi || name == Name::mo || name == Name::mn ||
                                       name == Name::ms || name == Name::mtext);
}

// The SVG and MathML elements that bound the default scope and count as special.
bool isForeignBoundary(Namespace ns, Name name) {
    if (ns == Namespace::svg)
        return name == Name::foreignObject || name == Name::desc || name == Name::title;
    return isMathMLTextIntegrationPoint(ns, name) || (ns == Namespace::mathml && name == Name::annotationXml);
}

} // namespace

bool OpenElements::Element::isSpecial() const {
    return ns == Namespace::html ? kinds::isIn(name, kinds::special) : isForeignBoundary(ns, name);
}

OpenElements::Entry OpenElements::describe(Node& node) {
    Entry entry;
    Element& element = entry.element;
    element.node = &node;
    element.ns = node.elementNamespace();
    const std::string lowered = element.ns == Namespace::html ? node.name() : ascii::lowercased(node.name());
    element.name = kinds::nameOf(lowered);
    element.mathmlTextIntegration = isMathMLTextIntegrationPoint(element.ns, element.name);
    if (element.ns == Namespace::svg) {
        element.htmlIntegration = isForeignBoundary(element.ns, element.name);
    } else if (element.ns == Namespace::mathml && element.name == Name::annotationXml) {
        const std::string encoding = ascii::lowercased(node.attributeOrEmpty("encoding"));
        element.htmlIntegration = encoding == "text/html" || encoding == "application/xhtml+xml";
    }
    entry.nameId = nameIdOf(lowered);
    if (element.name == Name::other)
        ++nameUses_[static_cast<std::size_t>(entry.nameId)];
    entry.chains = chainsOf(element);
    return entry;
}

std::uint32_t OpenElements::chainsOf(const Element& element) {
    std::uint32_t chains = 0;
    const auto add = [&](Chain chain) { chains |= 1u << chain; };
    const auto addDefaultScope = [&] {
        add(plainScope);
        add(listItemScope);
        add(buttonScope);
    };
    if (element.ns != Namespace::html) {
        add(selectScope);
        if (isForeignBoundary(element.ns, element.name)) {
            addDefaultScope();
            add(special);
            add(itemBoundary);
        }
        return chains;
    }
    const Name name = element.name;
    add(htmlElement);
    if (kinds::isIn(name, kinds::scopeBoundary))
        addDefaultScope();
    if (name == Name::ol || name == Name::ul)
        add(listItemScope);
    if (name == Name::button)
        add(buttonScope);
    if (name == Name::html || name == Name::table || name == Name::template_)
        add(tableScope);
    if (name != Name::optgroup && name != Name::option)
        add(selectScope);
    if (kinds::isIn(name, kinds::special)) {
        add(special);
        if (name != Name::address && name != Name::div && name != Name::p)
            add(itemBoundary);
    }
    if (kinds::isIn(name, kinds::heading))
        add(heading);
    if (kinds::isIn(name, kinds::cell))
        add(cell);
    if (kinds::isIn(name, kinds::tableSection))
        add(tableSection);
    if (kinds::isIn(name, kinds::modeElement))
        add(modeElement);
    return chains;
}

int OpenElements::existingNameId(const std::string& lowerCaseName) const {
    if (const Name known = kinds::nameOf(lowerCaseName); known != Name::other)
        return static_cast<int>(known);
    const auto found = otherNameIds_.find(lowerCaseName);
    return found == otherNameIds_.end() ? -1 : found->second;
}

int OpenElements::nameIdOf(const std::string& lowerCaseName) {
    if (const int existing = existingNameId(lowerCaseName); existing >= 0)
        return existing;
    int id;
    if (!freeNameIds_.empty()) {
        id = freeNameIds_.back();
        freeNameIds_.pop_back();
    } else {
        id = static_cast<int>(nameUses_.size());
        nameUses_.push_back(0);
        topmostHtmlByName_.push_back(-1);
        topmostForeignByName_.push_back(-1);
    }
    otherNameIds_.emplace(lowerCaseName, id);
    return id;
}

// A name no open element holds gives its id back, so that ids stay as few as the open elements.
void OpenElements::releaseName(const Entry& entry) {
    if (entry.element.name != Name::other || --nameUses_[static_cast<std::size_t>(entry.nameId)] > 0)
        return;
    const Node& node = *entry.element.node;
    otherNameIds_.erase(entry.element.ns == Namespace::html ? node.name() : ascii::lowercased(node.name()));
    freeNameIds_.push_back(entry.nameId);
}

std::vector<int>& OpenElements::topmostByName(const Entry& entry) {
    return entry.element.ns == Namespace::html ? topmostHtmlByName_ : topmostForeignByName_;
}

void OpenElements::link(std::size_t index) {
    Entry& entry = entries_[index];
    for (std::size_t chain = 0; chain < chainCount; ++chain) {
        if (entry.chains & (1u << chain)) {
            entry.below[chain] = topmostInChain_[chain];
            topmostInChain_[chain] = static_cast<int>(index);
        }
    }
    int& topmostOfName = topmostByName(entry)[static_cast<std::size_t>(entry.nameId)];
    entry.belowSameName = topmostOfName;
    topmostOfName = static_cast<int>(index);
}

void OpenElements::unlink(std::size_t index) {
    Entry& entry = entries_[index];
    for (std::size_t chain = 0; chain < chainCount; ++chain)
        if (entry.chains & (1u << chain))
            topmostInChain_[chain] = entry.below[chain];
    topmostByName(entry)[static_cast<std::size_t>(entry.nameId)] = entry.belowSameName;
}

void OpenElements::unlinkDownTo(std::size_t index) {
    for (std::size_t i = entries_.size(); i-- > index;)
        unlink(i);
}

void OpenElements::linkFrom(std::size_t index) {
    for (std::size_t i = index; i < entries_.size(); ++i)
        link(i);
}

std::size_t OpenElements::depthInTree(const Node& node) {
    std::size_t depth = 0;
    for (const Node* up = node.parent(); up; up = up->parent()) {
        if (up->open_)
            return depth + 1 + up->depth_;
        ++depth;
    }
    return depth;
}

void OpenElements::push(Node& node) {
    entries_.push_back(describe(node));
    node.depth_ = static_cast<std::uint16_t>(depthInTree(node));
    node.open_ = true;
    link(entries_.size() - 1);
}

void OpenElements::pop() {
    unlink(entries_.size() - 1);
    entries_.back().element.node->open_ = false;
    releaseName(entries_.back());
    entries_.pop_back();
}

void OpenElements::popThrough(std::size_t index) {
    while (entries_.size() > index)
        pop();
}

void OpenElements::remove(std::size_t index) {
    unlinkDownTo(index);
    entries_[index].element.node->open_ = false;
    releaseName(entries_[index]);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    linkFrom(index);
}

void OpenElements::insert(std::size_t index, Node& node) {
    unlinkDownTo(index);
    entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(index), describe(node));
    node.depth_ = static_cast<std::uint16_t>(depthInTree(node));
    node.open_ = true;
    linkFrom(index);
}

void OpenElements::replace(std::size_t index, Node& node) {
    Element& element = entries_[index].element;
    element.node->open_ = false;
    element.node = &node;
    node.open_ = true;
}

void OpenElements::refreshDepths(std::size_t index) {
    // An open element's open ancestors stand below it, so theirs are taken first.
    for (std::size_t i = index; i < entries_.size(); ++i) {
        Node& node = *entries_[i].element.node;
        node.depth_ = static_cast<std::uint16_t>(depthInTree(node));
    }
}

int OpenElements::topmostHtmlNamed(const std::string& name) const {
    const int id = existingNameId(name);
    return id < 0 ? -1 : topmostHtmlByName_[static_cast<std::size_t>(id)];
}

int OpenElements::topmostForeignNamed(const std::string& lowerCaseName) const {
    const int id = existingNameId(lowerCaseName);
    return id < 0 ? -1 : topmostForeignByName_[static_cast<std::size_t>(id)];
}

bool OpenElements::inScope(int index, Scope scope) const {
    if (index < 0)
        return false;
    switch (scope) {
    case Scope::plain:
        return index >= topmostOf(plainScope);
    case Scope::listItem:
        return index >= topmostOf(listItemScope);
    case Scope::button:
        return index >= topmostOf(buttonScope);
    case Scope::table:
        return index >= topmostOf(tableScope);
    case Scope::select:
        return index >= topmostOf(selectScope);
    }
    return false;
}

int OpenElements::indexOf(const Node& node) const {
    for (std::size_t i = entries_.size(); i-- > 0;)
        if (entries_[i].element.node == &node)
            return static_cast<int>(i);
    return -1;
}

} // namespace corvane::html
