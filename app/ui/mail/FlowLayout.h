#pragma once

#include <QLayout>
#include <QList>
#include <QSize>

#include <vector>

namespace corvane {

// Places its items left to right and wraps them onto further lines, like words; items keep
// their ideal size (narrowed to the line) and are centred vertically within their line.
class FlowLayout final : public QLayout {
public:
    struct Row {
        std::vector<int> indices;
        int width = 0;
        int height = 0;

        bool operator==(const Row&) const = default;
    };

    // The lines for items of these ideal sizes; `maxWidth` < 0 leaves the width open.
    static std::vector<Row> rows(const std::vector<QSize>& sizes, int spacing, int maxWidth);

    FlowLayout(int spacing, int lineSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    int lineSpacing() const { return lineSpacing_; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    // The size the layout reports for a proposed width (< 0: open).
    QSize sizeFor(int proposedWidth) const;

private:
    std::vector<QSize> idealSizes() const;

    int spacing_;
    int lineSpacing_;
    QList<QLayoutItem*> items_;
};

} // namespace corvane
