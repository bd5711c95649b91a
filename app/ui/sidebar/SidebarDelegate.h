#pragma once

#include "app/ui/sidebar/SidebarModel.h"

#include <QStyledItemDelegate>

#include <optional>

namespace corvane {

// Draws the sidebar's rows (headers with their hover-revealed "+", Smart Folder rows with the
// unsaved dot, a spinner while they sync or write files, and the attention mark, account rows with their
// avatar and middle-elided address) and edits names in place: Return or leaving the field renames, Esc keeps
// the old name.
class SidebarDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setRevealedSection(std::optional<SidebarSectionKind> section) { revealedSection_ = section; }
    std::optional<SidebarSectionKind> revealedSection() const { return revealedSection_; }

    // Moves the busy rows' spinners on by one step.
    void turnBusySpinners();

    // Where a header draws its plus button.
    static QRect plusButtonRect(const QRect& rowRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    std::optional<SidebarSectionKind> revealedSection_;
    int busyAngle_ = 0;
};

} // namespace corvane
