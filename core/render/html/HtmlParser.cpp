// Builds Document trees: a message's HTML by our tree builder, a page read back as a browser
// reads it, and fragments of our own markup, from gumbo's output.

#include "core/platform/AsciiText.h"
#include "core/platform/Utf8.h"
#include "core/render/html/HtmlDocument.h"
#include "core/render/html/ParseArena.h"
#include "core/render/html/TreeBuilder.h"

#include <gumbo.h>

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <utility>

namespace corvane::html {
namespace {

// Gumbo's blocks come from the document's arena, which frees whatever is left of them at once:
// gumbo's own freeing is recursive, which a deeply nested tree would turn into a stack overflow.
//
// Gumbo neither checks for a null block nor has a way to stop, so when memory runs out or the
// document has used up its budget the parse is left with a jump back to `runGumbo`: it holds
// no state outside the arena's blocks, and nothing between owns anything to destroy.
class GumboMemory {
public:
    enum class Stop { none, budget, memory };

    GumboMemory(ParseArena& arena, const ParseLimits& limits)
        : arena_(arena), remaining_(limits.allocationBudget), check_(limits.memory) {}

    static void* allocate(void* self, std::size_t size) {
        auto& memory = *static_cast<GumboMemory*>(self);
        if (size > memory.remaining_)
            memory.stop(Stop::budget);
        memory.remaining_ -= size;
        void* block = memory.check_ && !memory.check_(size) ? nullptr : memory.arena_.allocate(size);
        if (!block)
            memory.stop(Stop::memory);
        return block;
    }

    static void deallocate(void* self, void* block) {
        static_cast<GumboMemory*>(self)->arena_.deallocate(block);
    }

    // Set with setjmp by the one caller of the parser.
    std::jmp_buf escape;
    Stop stopped = Stop::none;

private:
    [[noreturn]] void stop(Stop why) {
        stopped = why;
        std::longjmp(escape, 1);
    }

    ParseArena& arena_;
    std::size_t remaining_;
    ParseLimits::MemoryCheck check_;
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

// The tag name as written in the tag's source text: from the first "<" that is followed by a
// letter up to white space, "/" or ">". Gumbo's own helper can include text of an ignored tag
// before it ("</><m>"), which would serialise as a different tag.
std::string writtenTagName(const GumboStringPiece& original) {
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
    return utf8::sanitized(name);
}

std::string elementName(const GumboElement& element) {
    std::string name;
    if (element.tag != GUMBO_TAG_UNKNOWN)
        name = gumbo_normalized_tagname(element.tag);
    else
        name = ascii::lowercased(writtenTagName(element.original_tag));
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
GumboOutput* parseOrStop(GumboMemory& memory, const GumboOptions& options, std::string_view html) {
    if (setjmp(memory.escape) != 0)
        return nullptr;
    return gumbo_parse_with_options(&options, html.data(), html.size());
}

GumboOutput* runGumbo(GumboMemory& memory, std::string_view html, GumboTag context,
                      GumboNamespaceEnum contextNamespace) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &GumboMemory::allocate;
    options.deallocator = &GumboMemory::deallocate;
    options.userdata = &memory;
    options.max_errors = 0;
    options.fragment_context = context;
    options.fragment_namespace = contextNamespace;
    GumboOutput* output = parseOrStop(memory, options, html);
    if (memory.stopped == GumboMemory::Stop::budget)
        throw HtmlBudgetError();
    if (memory.stopped == GumboMemory::Stop::memory)
        throw HtmlMemoryError();
    if (!output || !output->document || !output->root)
        throw HtmlParseError();
    return output;
}

} // namespace

// Copies gumbo nodes into a document without recursion, freeing each gumbo node once it is
// copied: the document's nodes take the memory of the tree they are copied from.
class GumboTreeCopy {
public:
    explicit GumboTreeCopy(Document& document) : document_(document) {}

    // Appends copies of `sources` (and their subtrees) to `parent`, in order. The walk keeps one
    // frame per level, not the siblings still to come, which a flat document has by the million.
    void copyChildren(const GumboVector& sources, Node& parent) {
        struct Frame {
            const GumboVector* children;
            unsigned next;
            Node* target;
            const GumboNode* owner; // freed once its children are copied; null for the top
        };
        std::vector<Frame> frames{{&sources, 0, &parent, nullptr}};
        while (!frames.empty()) {
            Frame& frame = frames.back();
            if (frame.next == frame.children->length) {
                if (frame.owner)
                    releaseElement(*frame.owner);
                frames.pop_back();
                continue;
            }
            const auto* source = static_cast<const GumboNode*>(frame.children->data[frame.next++]);
            Node* copy = copyNode(*source);
            if (!copy)
                continue;
            Document::insertBefore(*frame.target, *copy, nullptr);
            if (source->type == GUMBO_NODE_ELEMENT || source->type == GUMBO_NODE_TEMPLATE)
                frames.push_back({&source->v.element.children, 0, copy, source});
            else
                releaseText(*source);
        }
    }

    void addDoctype(const GumboDocument& doctype) {
        Node& node = document_.create(NodeType::doctype);
        node.value_ = doctype.name ? doctype.name : "";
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
    Node* copyNode(const GumboNode& source) {
        switch (source.type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            Node& node = document_.create(NodeType::element);
            const GumboElement& element = source.v.element;
            node.value_ = elementName(element);
            node.namespace_ = namespaceOf(element.tag_namespace);
            if (element.attributes.length > 0) {
                node.attributes_ = std::make_unique<std::vector<Attribute>>();
                node.attributes_->reserve(element.attributes.length);
            }
            for (unsigned i = 0; i < element.attributes.length; ++i) {
                const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
                node.attributes_->push_back({attributeName(*attribute), attribute->value});
            }
            return &node;
        }
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE: {
            Node& node = document_.create(NodeType::text);
            node.value_ = source.v.text.text;
            return &node;
        }
        case GUMBO_NODE_COMMENT: {
            Node& node = document_.create(NodeType::comment);
            node.value_ = source.v.text.text;
            return &node;
        }
        case GUMBO_NODE_DOCUMENT:
            break;
        }
        return nullptr;
    }

    // The blocks gumbo made for a node (its own, not its children's), as gumbo frees them.
    void releaseElement(const GumboNode& source) {
        ParseArena& arena = *document_.arena_;
        const GumboVector& attributes = source.v.element.attributes;
        for (unsigned i = 0; i < attributes.length; ++i) {
            auto* attribute = static_cast<GumboAttribute*>(attributes.data[i]);
            arena.deallocate(const_cast<char*>(attribute->name));
            arena.deallocate(const_cast<char*>(attribute->value));
            arena.deallocate(attribute);
        }
        arena.deallocate(attributes.data);
        arena.deallocate(source.v.element.children.data);
        arena.deallocate(const_cast<GumboNode*>(&source));
    }

    void releaseText(const GumboNode& source) {
        ParseArena& arena = *document_.arena_;
        arena.deallocate(const_cast<char*>(source.v.text.text));
        arena.deallocate(const_cast<GumboNode*>(&source));
    }

    Document& document_;
};

std::size_t allocationBudget(std::size_t bytes) {
    // Gumbo asks for about 150 bytes per node, text and attribute values aside, and a little more
    // while it reads the tokens; twice that is left it.
    constexpr std::size_t perNode = 320;
    constexpr std::size_t floor = std::size_t{1} << 20;
    if (bytes > (std::numeric_limits<std::size_t>::max() - floor) / (4 + perNode))
        return std::numeric_limits<std::size_t>::max();
    return floor + 4 * bytes + perNode * nodeBudget(bytes);
}

Document Document::parse(std::string_view html) {
    return parse(html, {allocationBudget(html.size()), nullptr});
}

Document Document::parse(std::string_view html, const ParseLimits& limits) {
    Document document;
    // The input stream's characters: each invalid UTF-8 sequence is a U+FFFD.
    const std::string sanitised = utf8::isValid(html) ? std::string() : utf8::sanitized(html);
    try {
        TreeBuilder(document, sanitised.empty() ? html : sanitised, limits).build();
    } catch (const std::bad_alloc&) {
        throw HtmlMemoryError();
    }
    return document;
}

Document Document::readBack(std::string_view serialisation) {
    Document document;
    GumboMemory memory(*document.arena_, {allocationBudget(serialisation.size()), nullptr});
    GumboOutput* output = runGumbo(memory, serialisation, GUMBO_TAG_LAST, GUMBO_NAMESPACE_HTML);
    GumboTreeCopy builder(document);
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
    GumboMemory memory(*arena_, {allocationBudget(html.size()), nullptr});
    // An unknown context tag parses like a plain element in body.
    GumboOutput* output = runGumbo(memory, html, tag == GUMBO_TAG_UNKNOWN ? GUMBO_TAG_DIV : tag, ns);
    GumboTreeCopy builder(*this);
    // A fragment's nodes are the children of the html element that gumbo puts around them.
    Node& holder = builder.scratch();
    builder.copyChildren(output->root->v.element.children, holder);
    GumboTreeCopy::moveChildrenToFront(holder, element);
}

} // namespace corvane::html
