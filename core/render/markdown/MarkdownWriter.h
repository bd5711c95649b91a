#pragma once

// Lays block operations out as Markdown lines: container prefixes, list numbering and
// the blank lines between blocks.

#include "core/render/markdown/InlineRenderer.h"
#include "core/render/markdown/MarkdownModel.h"

#include <string>
#include <vector>

namespace corvane::markdown {

class MarkdownWriter {
public:
    MarkdownWriter(std::vector<BlockOp> ops, bool inlineHTML);

    // The lines joined with line feeds, without a trailing line feed.
    std::string markdown() const;

    const BaseColors& baseColors() const { return base_; }

private:
    std::vector<std::string> lines(const LeafBlock& leaf) const;
    std::vector<std::string> tableLines(const std::vector<TableRow>& rows) const;

    std::vector<BlockOp> ops_;
    bool inlineHTML_;
    BaseColors base_;
};

// "| a | b |", an empty cell written as one space.
std::string tableRowLine(const std::vector<std::string>& cells);

} // namespace corvane::markdown
