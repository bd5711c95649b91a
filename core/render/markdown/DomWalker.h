#pragma once

// Walks a parsed HTML document into block operations whose leaves hold styled inline
// items. The walk keeps its own stack of frames, so nesting depth costs heap, not stack.

#include "core/render/html/HtmlDocument.h"
#include "core/render/markdown/InlineStyles.h"
#include "core/render/markdown/MarkdownModel.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::markdown {

class DomWalker {
public:
    // Rendering a paragraph takes memory in proportion to its items; no paragraph of real mail
    // holds this many, and one of hostile mail is broken up.
    static constexpr std::size_t maximumParagraphItems = 4096;

    struct Context {
        SharedStyle style;
        // The cells of the current layout-table row run together on one line.
        bool inlineCells = false;
    };

    // `inlineImagePaths`: Content-ID key to image path relative to the output folder's
    // root; it must outlive the walker.
    explicit DomWalker(const std::map<std::string, std::string>& inlineImagePaths, int nextLinkID = 0);

    // Visits the node's children (not the node itself); call flushInlines() afterwards.
    void walk(const html::Node& node, const Context& context);
    // Turns the pending inline items into one paragraph or heading.
    void flushInlines();

    const std::vector<BlockOp>& ops() const { return ops_; }
    std::vector<BlockOp> takeOps() { return std::move(ops_); }
    int nextLinkID() const { return nextLinkID_; }

private:
    enum class Exit { none, block, container, heading };
    struct Entered {
        Context context;
        Exit exit;
    };

    std::optional<Entered> enter(const html::Node& element, const Context& context);
    void applyInlineTag(std::string_view tag, const html::Node& element, InlineStyle& style);
    // `style`, made from `from`, as the items share it: `from` itself when nothing changed it,
    // and the style made last when it is the same (as for each of a run of sibling elements).
    SharedStyle shared(const SharedStyle& from, InlineStyle style);
    void addInline(InlineItem item);
    void appendLineBreak(const SharedStyle& style);
    void appendImage(const html::Node& element, const Declarations& declarations, const SharedStyle& style);
    void appendDataTable(const html::Node& table, const Context& context);
    std::vector<TableCell> cellItems(const html::Node& cell, const Context& rowContext);

    std::vector<BlockOp> ops_;
    InlineItems inlines_;
    SharedStyle lastMade_;
    std::optional<int> headingLevel_;
    int nextLinkID_ = 0;
    const std::map<std::string, std::string>& inlineImagePaths_;
};

// The text of a "pre" element, line breaks kept.
std::string preformattedText(const html::Node& pre);

} // namespace corvane::markdown
