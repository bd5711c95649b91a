// Builds Document trees from gumbo's output.

#include "core/platform/AsciiText.h"
#include "core/platform/Utf8.h"
#include "core/render/html/HtmlDocument.h"

#include <gumbo.h>

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <utility>

namespace corvane::html {
namespace {

// Gumbo frees its tree recursively, which a deeply nested document turns into a stack
// overflow. Every block it allocates is kept on an intrusive list instead and the blocks
// still live at the end are freed in one flat loop.
//
// Gumbo neither checks for a null block nor has a way to stop, so when memory runs out or the
// document has used up its budget the parse is left with a jump back to `runGumbo`: it holds
// no state outside the blocks listed here, and nothing between owns anything to destroy.
class TrackedAllocations {
public:
    enum class Stop { none, budget, memory };

    explicit TrackedAllocations(const ParseLimits& limits)
        : remaining_(limits.allocationBudget), memory_(limits.memory) {}
    TrackedAllocations(const TrackedAllocations&) = delete;
    TrackedAllocations& operator=(const TrackedAllocations&) = delete;
    ~TrackedAllocations() {
        for (Header* block = first_; block;) {
            Header* next = block->next;
            std::free(block);
            block = next;
        }
    }

    static void* allocate(void* self, std::size_t size) {
        auto& owner = *static_cast<TrackedAllocations*>(self);
        // Counted with the list's own header: gumbo makes many small blocks.
        const std::size_t whole = sizeof(Header) + size;
        if (whole > owner.remaining_)
            owner.stop(Stop::budget);
        owner.remaining_ -= whole;
        auto* block = static_cast<Header*>(owner.memory_ ? owner.memory_(whole) : std::malloc(whole));
        if (!block)
            owner.stop(Stop::memory);
        block->previous = nullptr;
        block->next = owner.first_;
        if (owner.first_)
            owner.first_->previous = block;
        owner.first_ = block;
        return block + 1;
    }

    static void deallocate(void* self, void* pointer) {
        if (!pointer)
            return;
        auto& owner = *static_cast<TrackedAllocations*>(self);
        Header* block = static_cast<Header*>(pointer) - 1;
        (block->previous ? block->previous->next : owner.first_) = block->next;
        if (block->next)
            block->next->previous = block->previous;
        std::free(block);
    }

    // Set with setjmp by the one caller of the parser.
    std::jmp_buf escape;
    Stop stopped = Stop::none;

private:
    // Sized to keep the caller's block aligned as malloc would.
    struct alignas(std::max_align_t) Header {
        Header* previous;
        Header* next;
    };

    [[noreturn]] void stop(Stop why) {
        stopped = why;
        std::longjmp(escape, 1);
    }

    Header* first_ = nullptr;
    std::size_t remaining_;
    ParseLimits::MemorySource memory_;
};

Namespace namespaceOf(GumboNamespaceEnum ns) {
    switch (ns) {
    case GUMBO_NAMESPACE_SVG:
        return Namespace::svg;
    case GUMBO_NAMESPACE_MATHML:
        return Namespace::mathml;
    case GUMBO_NAMESPACE_HTML:
        break;
    }
    return Namespace::html;
}

// The tag name as the tokenizer reads it from the tag's source text: from the first "<" that
// is followed by a letter up to white space, "/" or ">". Gumbo's own helper can include text
// of an ignored tag before it ("</><m>"), which would serialise as a different tag.
std::string unknownTagName(const GumboStringPiece& original) {
    const std::string_view text(original.data ? original.data : "", original.length);
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    std::size_t start = 0;
    while (start + 1 < text.size() && !(text[start] == '<' && isLetter(text[start + 1])))
        ++start;
    if (start + 1 >= text.size())
        return {};
    std::string name;
    for (std::size_t i = start + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' || c == '>')
            break;
        if (c == '\0')
            name += "\xEF\xBF\xBD";
        else
            name += c;
    }
    return ascii::lowercased(utf8::sanitized(name));
}

std::string elementName(const GumboElement& element) {
    std::string name = element.tag != GUMBO_TAG_UNKNOWN ? std::string(gumbo_normalized_tagname(element.tag))
                                                        : unknownTagName(element.original_tag);
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
        const GumboStringPiece piece{name.data(), name.size()};
        if (const char* svgName = gumbo_normalize_svg_tagname(&piece))
            name = svgName;
    }
    // An element the parser made up without source text (and without a known tag).
    if (name.empty())
        name = "unknown";
    return name;
}

std::string attributeName(const GumboAttribute& attribute) {
    std::string name = attribute.name;
    switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
        return "xlink:" + name;
    case GUMBO_ATTR_NAMESPACE_XML:
        return "xml:" + name;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
        return name == "xmlns" ? name : "xmlns:" + name;
    case GUMBO_ATTR_NAMESPACE_NONE:
        break;
    }
    return name;
}

// Holds nothing with a destructor: the parser may be left from inside through longjmp.
GumboOutput* parseOrStop(TrackedAllocations& allocations, const GumboOptions& options,
                         std::string_view html) {
    if (setjmp(allocations.escape) != 0)
        return nullptr;
    return gumbo_parse_with_options(&options, html.data(), html.size());
}

GumboOutput* runGumbo(TrackedAllocations& allocations, std::string_view html, GumboTag context,
                      GumboNamespaceEnum contextNamespace) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &TrackedAllocations::allocate;
    options.deallocator = &TrackedAllocations::deallocate;
    options.userdata = &allocations;
    options.max_errors = 0;
    options.fragment_context = context;
    options.fragment_namespace = contextNamespace;
    GumboOutput* output = parseOrStop(allocations, options, html);
    if (allocations.stopped == TrackedAllocations::Stop::budget)
        throw HtmlBudgetError();
    if (allocations.stopped == TrackedAllocations::Stop::memory)
        throw HtmlMemoryError();
    if (!output || !output->document || !output->root)
        throw HtmlParseError();
    return output;
}

} // namespace

// Copies gumbo nodes into a document without recursion.
class TreeBuilder {
public:
    explicit TreeBuilder(Document& document) : document_(document) {}

    // Appends copies of `sources` (and their subtrees) to `parent`, in order.
    void copyChildren(const GumboVector& sources, Node& parent) {
        std::vector<std::pair<const GumboNode*, Node*>> pending;
        pushReversed(sources, parent, pending);
        while (!pending.empty()) {
            auto [source, target] = pending.back();
            pending.pop_back();
            Node* copy = copyNode(*source);
            if (!copy)
                continue;
            Document::insertBefore(*target, *copy, nullptr);
            if (source->type == GUMBO_NODE_ELEMENT || source->type == GUMBO_NODE_TEMPLATE)
                pushReversed(source->v.element.children, *copy, pending);
        }
    }

    void addDoctype(const GumboDocument& doctype) {
        Node& node = document_.create(NodeType::doctype);
        node.name_ = doctype.name ? doctype.name : "";
        Document::insertBefore(document_.root(), node, document_.root().firstChild());
    }

    // Moves the children of `from` in front of the first child of `to`.
    static void moveChildrenToFront(Node& from, Node& to) {
        Node* reference = to.firstChild();
        while (Node* child = from.firstChild())
            Document::insertBefore(to, *child, reference);
    }

    Node& scratch() { return document_.create(NodeType::element); }

private:
    static void pushReversed(const GumboVector& sources, Node& parent,
                             std::vector<std::pair<const GumboNode*, Node*>>& pending) {
        for (unsigned i = sources.length; i > 0; --i)
            pending.emplace_back(static_cast<const GumboNode*>(sources.data[i - 1]), &parent);
    }

    Node* copyNode(const GumboNode& source) {
        switch (source.type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            Node& node = document_.create(NodeType::element);
            const GumboElement& element = source.v.element;
            node.name_ = elementName(element);
            node.namespace_ = namespaceOf(element.tag_namespace);
            node.attributes_.reserve(element.attributes.length);
            for (unsigned i = 0; i < element.attributes.length; ++i) {
                const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
                node.attributes_.push_back({attributeName(*attribute), attribute->value});
            }
            return &node;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE: {
            Node& node = document_.create(NodeType::text);
            node.text_ = source.v.text.text;
            return &node;
        }
        case GUMBO_NODE_COMMENT: {
            Node& node = document_.create(NodeType::comment);
            node.text_ = source.v.text.text;
            return &node;
        }
        case GUMBO_NODE_DOCUMENT:
            break;
        }
        return nullptr;
    }

    Document& document_;
};

std::size_t allocationBudget(std::size_t bytes) {
    // Real mail takes gumbo up to about 20 bytes per byte of HTML (30 to 40 for dense tables of
    // short cells); markup of nothing but tags takes 60. The element budget stops hostile markup
    // long before this: the cap only keeps a tree the scan misjudged from taking the process down,
    // so it must not refuse what the scan let through.
    constexpr std::size_t perByte = 64;
    constexpr std::size_t floor = std::size_t{1} << 20;
    if (bytes > (std::numeric_limits<std::size_t>::max() - floor) / perByte)
        return std::numeric_limits<std::size_t>::max();
    return floor + perByte * bytes;
}

Document Document::parse(std::string_view html) {
    return parse(html, {allocationBudget(html.size()), nullptr});
}

Document Document::parse(std::string_view html, const ParseLimits& limits) {
    Document document;
    TrackedAllocations allocations(limits);
    GumboOutput* output = runGumbo(allocations, html, GUMBO_TAG_LAST, GUMBO_NAMESPACE_HTML);
    TreeBuilder builder(document);
    const GumboDocument& source = output->document->v.document;
    builder.copyChildren(source.children, document.root());
    if (source.has_doctype)
        builder.addDoctype(source);
    return document;
}

void Document::prependHtml(Node& element, std::string_view html) {
    const GumboTag tag = gumbo_tag_enum(element.name().c_str());
    GumboNamespaceEnum ns = GUMBO_NAMESPACE_HTML;
    if (element.elementNamespace() == Namespace::svg)
        ns = GUMBO_NAMESPACE_SVG;
    if (element.elementNamespace() == Namespace::mathml)
        ns = GUMBO_NAMESPACE_MATHML;
    TrackedAllocations allocations({allocationBudget(html.size()), nullptr});
    // An unknown context tag parses like a plain element in body.
    GumboOutput* output = runGumbo(allocations, html, tag == GUMBO_TAG_UNKNOWN ? GUMBO_TAG_DIV : tag, ns);
    TreeBuilder builder(*this);
    // A fragment's nodes are the children of the html element that gumbo puts around them.
    Node& holder = builder.scratch();
    builder.copyChildren(output->root->v.element.children, holder);
    TreeBuilder::moveChildrenToFront(holder, element);
}

} // namespace corvane::html
