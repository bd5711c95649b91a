#include "app/ui/mail/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace corvane {

std::vector<FlowLayout::Row> FlowLayout::rows(const std::vector<QSize>& sizes, int spacing, int maxWidth) {
    std::vector<Row> lines;
    if (sizes.empty()) {
        return lines;
    }
    const bool open = maxWidth < 0;
    Row current;
    for (int index = 0; index < int(sizes.size()); ++index) {
        const int width = open ? sizes[index].width() : std::min(sizes[index].width(), maxWidth);
        const int height = sizes[index].height();
        if (!open && !current.indices.empty() && spacing + current.width + width > maxWidth) {
            lines.push_back(std::move(current));
            current = Row{};
        }
        const int gap = current.indices.empty() ? 0 : spacing;
        current.width += width + gap;
        current.height = std::max(current.height, height);
        current.indices.push_back(index);
    }
    lines.push_back(std::move(current));
    return lines;
}

FlowLayout::FlowLayout(int spacing, int lineSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    qDeleteAll(items_);
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<QSize> FlowLayout::idealSizes() const {
    std::vector<QSize> sizes;
    sizes.reserve(items_.size());
    for (const QLayoutItem* item : items_) {
        sizes.push_back(item->isEmpty() ? QSize(0, 0) : item->sizeHint());
    }
    return sizes;
}

QSize FlowLayout::sizeFor(int proposedWidth) const {
    const auto lines = rows(idealSizes(), spacing_, proposedWidth);
    int width = 0;
    int height = 0;
    for (std::size_t line = 0; line < lines.size(); ++line) {
        width = std::max(width, lines[line].width);
        height += lines[line].height + (line > 0 ? lineSpacing_ : 0);
    }
    if (proposedWidth >= 0) {
        width = std::min(width, proposedWidth);
    }
    return {width, height};
}

int FlowLayout::heightForWidth(int width) const {
    return sizeFor(width).height();
}

QSize FlowLayout::sizeHint() const {
    return sizeFor(-1);
}

QSize FlowLayout::minimumSize() const {
    // Any width works: a chip wider than the line is narrowed to it.
    return {0, 0};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const auto sizes = idealSizes();
    int y = rect.top();
    for (const Row& line : rows(sizes, spacing_, rect.width())) {
        int x = rect.left();
        for (int index : line.indices) {
            const QSize ideal(std::min(sizes[index].width(), rect.width()), sizes[index].height());
            items_.at(index)->setGeometry(QRect(QPoint(x, y + (line.height - ideal.height()) / 2), ideal));
            x += ideal.width() + spacing_;
        }
        y += line.height + lineSpacing_;
    }
}

} // namespace corvane
