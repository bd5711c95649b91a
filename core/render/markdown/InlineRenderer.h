#pragma once

// Inline content of one paragraph, heading or table cell to Markdown, with inline HTML
// for what Markdown cannot say when the output is formatted.

#include "core/render/markdown/MarkdownModel.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::markdown {

// Collapses whitespace as a browser would and trims the block's ends.
InlineItems normalizeInlines(InlineItems items);

struct InlineFormat {
    enum class Kind {
        link,
        color,
        background,
        mark,
        underline,
        superscripted,
        subscripted,
        strike,
        bold,
        italic
    };

    Kind kind = Kind::bold;
    LinkTarget link;   // link only
    std::string value; // color and background only

    bool operator==(const InlineFormat&) const = default;
};

using InlineFormats = std::vector<InlineFormat>;

// The document's dominant text colour and highlight, which stay unmarked.
struct BaseColors {
    std::optional<std::string> color;
    std::optional<std::string> background;

    bool operator==(const BaseColors&) const = default;
};

BaseColors dominantColors(const std::vector<BlockOp>& ops);

InlineFormats inlineFormats(const InlineStyle& style, bool inlineHTML, const BaseColors& base);

class InlineRenderer {
public:
    enum class Mode { paragraph, heading, tableCell };

    InlineRenderer(Mode mode, bool inlineHTML, BaseColors base);

    std::string render(const InlineItems& items) const;

private:
    Mode mode_;
    bool inlineHTML_;
    BaseColors base_;
};

} // namespace corvane::markdown
