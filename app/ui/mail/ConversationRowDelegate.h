#pragma once

#include <QDateTime>
#include <QStyledItemDelegate>

#include <functional>

namespace corvane {

// Paints rows that carry a ConversationRow (the model's RowRole) at their fixed height, with
// the hairline under each row except next to the selected one and under the last.
class ConversationRowDelegate final : public QStyledItemDelegate {
public:
    using Now = std::function<QDateTime()>;

    explicit ConversationRowDelegate(QObject* parent = nullptr, Now now = {}, bool drawsSeparators = true);

    // The role that holds the row value.
    static int rowRole();

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    Now now_;
    bool drawsSeparators_;
};

} // namespace corvane
