// Differential target for the linear scan that keeps hostile mail away from the parser: the
// tree the parser really builds is never deeper, nor has more elements, than the scan said.

#include "core/render/html/HtmlDocument.h"
#include "core/render/html/HtmlNesting.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

namespace {

using namespace corvane;

html::ParseEstimate treeShape(const html::Document& document) {
    html::ParseEstimate shape;
    std::unordered_map<const html::Node*, std::size_t> depths{{&document.root(), 0}};
    for (const html::Node* node = document.root().nextInTree(document.root()); node;
         node = node->nextInTree(document.root())) {
        if (!node->isElement())
            continue;
        const std::size_t depth = depths.at(node->parent()) + 1;
        depths.emplace(node, depth);
        ++shape.elements;
        shape.depth = std::max(shape.depth, depth);
    }
    return shape;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto html = fuzz::bytesOf(data, size);
    const auto estimate = html::estimateParse(html);
    // Within its budget a small input cannot make a large tree; the check needs the whole one.
    if (estimate.elements > 200000)
        return 0;
    std::optional<html::Document> document;
    try {
        document.emplace(html::Document::parse(html, {std::numeric_limits<std::size_t>::max(), nullptr}));
    } catch (const html::HtmlParseError&) {
        return 0;
    }
    const auto tree = treeShape(*document);
    const std::string detail = "tree depth " + std::to_string(tree.depth) + ", elements " +
                               std::to_string(tree.elements) + "; estimate depth " +
                               std::to_string(estimate.depth) + ", elements " +
                               std::to_string(estimate.elements);
    fuzz::check(tree.depth <= estimate.depth, "scan under-estimated the depth", detail);
    fuzz::check(tree.elements <= estimate.elements, "scan under-estimated the elements", detail);
    return 0;
}
