// Differential target for the contract of message HTML: whatever the input, the tree builder
// stays within time and memory linear in the input and the tree within the depth and node
// bounds, and every text another parser (gumbo) keeps is kept.

#include "core/platform/AsciiText.h"
#include "core/render/html/HtmlDocument.h"
#include "core/render/html/TreeBuilder.h"
#include "core/render/markdown/HTMLToMarkdown.h"
#include "core/render/MessageHTMLRenderer.h"
#include "fuzz/FuzzCheck.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace {

using namespace corvane;

double cpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// How often each byte stands in the text a reader meets: text nodes outside script, style,
// template and the elements whose content no reader sees; white space aside, and the
// replacement character, which a NUL becomes in some elements and not in others.
std::array<std::size_t, 256> visibleText(const html::Document& document) {
    std::array<std::size_t, 256> counts{};
    const html::Node& root = document.root();
    for (const html::Node* node = root.nextInTree(root); node;) {
        if (node->isElement() && (node->is("script") || node->is("style") || node->is("template") ||
                                  node->is("iframe") || node->is("noembed") || node->is("noframes"))) {
            node = node->nextOutside(root);
            continue;
        }
        if (node->isText()) {
            const std::string& text = node->text();
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text.compare(i, 3, "\xEF\xBF\xBD") == 0)
                    i += 2;
                else if (!ascii::isWhitespace(text[i]))
                    ++counts[static_cast<unsigned char>(text[i])];
            }
        }
        node = node->nextInTree(root);
    }
    return counts;
}

struct Tree {
    std::size_t depth = 0;
    std::size_t nodes = 0; // elements, text nodes and attributes
};

Tree treeOf(const html::Document& document) {
    Tree tree;
    std::size_t depth = 0;
    const html::Node& root = document.root();
    for (const html::Node* node = root.nextInTree(root); node; node = node->nextInTree(root)) {
        depth = 0;
        for (const html::Node* up = node->parent(); up; up = up->parent())
            ++depth;
        if (node->isElement())
            tree.depth = std::max(tree.depth, depth);
        tree.nodes += 1 + node->attributes().size();
    }
    return tree;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = fuzz::bytesOf(data, size);
    const std::string detail = std::to_string(size) + " bytes";

    const double started = cpuSeconds();
    // The tree's memory, every node, attribute and text counted: at most 60 bytes per input byte
    // past 256 KiB.
    const std::size_t memory = (std::size_t{256} << 10) + 60 * size;
    const html::Document document = [&] {
        try {
            return html::Document::parse(input, {memory, nullptr});
        } catch (const html::HtmlBudgetError&) {
            fuzz::fail("the tree took more than 60 bytes per input byte", detail);
        }
    }();
    const Tree tree = treeOf(document);
    fuzz::check(tree.depth <= html::maximumDepth, "the tree is deeper than the bound", detail);
    fuzz::check(tree.nodes <= html::nodeBudget(size), "the tree has more nodes than the budget", detail);

    // Both files, within time linear in the input: far more than the benchmark's 1 ms per KB
    // allows (this runs with sanitizers, on a busy machine), far less than anything quadratic.
    convertHTMLToMarkdown(input, {}, true);
    MessageHTMLRenderer::sanitizedDocument(input, "t", {}, {});
    const double seconds = cpuSeconds() - started;
    fuzz::check(seconds <= 0.5 + 100e-6 * static_cast<double>(size), "rendering took more than linear time",
                detail + ", " + std::to_string(seconds) + " s");

    // On inputs small enough for whatever gumbo makes of them: every character of text it keeps
    // is kept, but where gumbo follows older rules that decide what is text: its isindex element
    // makes a prompt of its own, and an end tag of p or br inside SVG or MathML stays in them, where
    // it now leaves them (and a CDATA section or a style after it reads as HTML).
    const std::string lowered = ascii::lowercased(input);
    const auto has = [&](std::string_view part) { return lowered.find(part) != std::string::npos; };
    const bool olderRules = has("isindex") || ((has("<svg") || has("<math")) && (has("</p") || has("</br")));
    if (size <= 16 * 1024 && !olderRules) {
        const std::array<std::size_t, 256> bare = visibleText(html::Document::readBack(input));
        const std::array<std::size_t, 256> kept = visibleText(document);
        for (std::size_t c = 0; c < 256; ++c)
            if (kept[c] < bare[c])
                fuzz::fail("text the parser keeps was lost", detail + ", character " + std::to_string(c));
    }
    return 0;
}
