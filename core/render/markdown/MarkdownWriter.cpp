#include "core/render/markdown/MarkdownWriter.h"

#include "core/platform/Utf8.h"
#include "core/render/markdown/MarkdownEscaping.h"

#include <algorithm>

namespace corvane::markdown {

namespace {

struct Container {
    enum class Kind { list, item, blockquote };
    Kind kind = Kind::blockquote;
    bool ordered = false;
    int next = 1;       // list: the number of its next ordered item
    std::string marker; // item
    bool used = false;  // item: whether its marker has been written
};

// The nearest list below the top, passing over items and quotes.
Container* nearestList(std::vector<Container>& stack) {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (it->kind == Container::Kind::list)
            return &*it;
    }
    return nullptr;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

class Output {
public:
    void emit(const std::vector<std::string>& lines, std::vector<Container>& stack) {
        for (const std::string& line : lines) {
            if (line.empty()) {
                appendBlankLine(stack);
            } else {
                text_ += separator();
                for (Container& container : stack) {
                    if (container.kind == Container::Kind::blockquote) {
                        text_ += "> ";
                    } else if (container.kind == Container::Kind::item) {
                        if (container.used) {
                            text_.append(utf8::length(container.marker), ' ');
                        } else {
                            text_ += container.marker;
                            container.used = true;
                        }
                    }
                }
                text_ += line;
                ++lineCount_;
            }
        }
    }

    void emitPendingBlankLine(const std::vector<Container>& stack) {
        if (pendingBlank && lineCount_ > 0)
            appendBlankLine(stack);
        pendingBlank = false;
    }

    bool empty() const { return lineCount_ == 0; }
    std::string take() { return std::move(text_); }

    bool pendingBlank = false;

private:
    void appendBlankLine(const std::vector<Container>& stack) {
        std::string prefix;
        for (const Container& container : stack) {
            if (container.kind == Container::Kind::blockquote) {
                prefix += "> ";
            } else if (container.kind == Container::Kind::item) {
                prefix.append(utf8::length(container.marker), ' ');
            }
        }
        text_ += separator();
        text_ += trimmingTrailingSpaces(prefix);
        ++lineCount_;
    }

    std::string_view separator() const { return lineCount_ == 0 ? "" : "\n"; }

    std::string text_;
    std::size_t lineCount_ = 0;
};

} // namespace

MarkdownWriter::MarkdownWriter(std::vector<BlockOp> ops, bool inlineHTML)
    : ops_(std::move(ops)), inlineHTML_(inlineHTML), base_(dominantColors(ops_)) {}

std::string MarkdownWriter::markdown() const {
    Output out;
    std::vector<Container> stack;
    for (const BlockOp& op : ops_) {
        switch (op.kind) {
        case BlockOp::Kind::open: {
            const BlockContainer& container = op.container;
            if (container.kind == BlockContainer::Kind::blockquote) {
                out.emitPendingBlankLine(stack);
                stack.push_back({Container::Kind::blockquote, false, 1, {}, false});
            } else if (container.kind == BlockContainer::Kind::list) {
                // A list nested directly in an item follows the item's text without a gap,
                // except an ordered one not starting at 1: CommonMark reads that as more of
                // the item's paragraph.
                const bool canInterrupt = !container.ordered || container.start == 1;
                if (stack.empty() || stack.back().kind != Container::Kind::item || !canInterrupt) {
                    out.emitPendingBlankLine(stack);
                } else {
                    out.pendingBlank = false;
                }
                stack.push_back({Container::Kind::list, container.ordered, container.start, {}, false});
            } else {
                Container item{Container::Kind::item, false, 1, "- ", false};
                if (Container* list = nearestList(stack); list != nullptr && list->ordered) {
                    item.marker = std::to_string(list->next);
                    item.marker += ". ";
                    item.ordered = true;
                    ++list->next;
                }
                if (stack.empty() || stack.back().kind == Container::Kind::blockquote) {
                    out.emitPendingBlankLine(stack);
                } else {
                    out.pendingBlank = false;
                }
                stack.push_back(std::move(item));
            }
            break;
        }
        case BlockOp::Kind::leaf: {
            const std::vector<std::string> leafLines = lines(op.leaf);
            if (leafLines.empty())
                break;
            out.emitPendingBlankLine(stack);
            out.emit(leafLines, stack);
            out.pendingBlank = true;
            break;
        }
        case BlockOp::Kind::close: {
            if (stack.empty())
                break;
            const Container popped = std::move(stack.back());
            stack.pop_back();
            if (popped.kind == Container::Kind::item) {
                // An empty ordered item gives its number back.
                if (!popped.used && popped.ordered) {
                    if (Container* list = nearestList(stack); list != nullptr && list->ordered)
                        --list->next;
                }
            } else if (!out.empty()) {
                out.pendingBlank = true;
            }
            break;
        }
        }
    }
    return out.take();
}

std::vector<std::string> MarkdownWriter::lines(const LeafBlock& leaf) const {
    switch (leaf.kind) {
    case LeafBlock::Kind::paragraph: {
        const InlineRenderer renderer(InlineRenderer::Mode::paragraph, inlineHTML_, base_);
        std::vector<std::string> out = splitLines(renderer.render(leaf.items));
        for (std::string& line : out)
            line = escapeLineStart(line);
        if (out.size() == 1 && out.front().empty())
            out.clear();
        return out;
    }
    case LeafBlock::Kind::heading: {
        const InlineRenderer renderer(InlineRenderer::Mode::heading, inlineHTML_, base_);
        std::string text = renderer.render(leaf.items);
        if (text.empty())
            return {};
        if (text.ends_with('#'))
            text.insert(text.size() - 1, 1, '\\');
        std::string line(static_cast<std::size_t>(leaf.level), '#');
        line += ' ';
        line += text;
        return {std::move(line)};
    }
    case LeafBlock::Kind::code: {
        const std::string fence(std::max<std::size_t>(3, longestRun('`', leaf.code()) + 1), '`');
        std::vector<std::string> out = splitLines(leaf.code());
        out.insert(out.begin(), fence);
        out.push_back(fence);
        return out;
    }
    case LeafBlock::Kind::table:
        return tableLines(leaf.rows());
    case LeafBlock::Kind::rule:
        return {"---"};
    }
    return {};
}

std::vector<std::string> MarkdownWriter::tableLines(const std::vector<TableRow>& rows) const {
    std::size_t columns = 0;
    for (const TableRow& row : rows)
        columns = std::max(columns, row.size());
    if (columns == 0)
        return {};
    const InlineRenderer renderer(InlineRenderer::Mode::tableCell, inlineHTML_, base_);
    std::vector<std::string> out;
    out.reserve(rows.size() + 1);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::vector<std::string> cells;
        cells.reserve(columns);
        for (const TableCell& cell : rows[r])
            cells.push_back(renderer.render(cell));
        cells.resize(columns);
        out.push_back(tableRowLine(cells));
        if (r == 0)
            out.push_back(tableRowLine(std::vector<std::string>(columns, "---")));
    }
    return out;
}

std::string tableRowLine(const std::vector<std::string>& cells) {
    std::string line = "|";
    for (const std::string& cell : cells) {
        line += ' ';
        line += cell.empty() ? " " : cell;
        line += " |";
    }
    return line;
}

} // namespace corvane::markdown
