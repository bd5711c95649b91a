#include "app/ui/editor/LabelPickerPopover.h"

#include "app/ui/kit/Colors.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/LabelNames.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/rules/RuleDesign.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {
namespace {

constexpr int rowRole = Qt::UserRole; // label key, or empty for a header
constexpr int accountRole = Qt::UserRole + 1;
constexpr int countRole = Qt::UserRole + 2;   // the count's text, right-aligned
constexpr int currentRole = Qt::UserRole + 3; // the condition's label now: a checkmark

// A label row: dot and name on the left, the count and the current label's checkmark on the
// right, in the highlight colours while highlighted.
class LabelRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem shifted = option;
        shifted.rect.adjust(4, 0, -4, 0);
        QStyledItemDelegate::paint(painter, shifted, index);
        const QString count = index.data(countRole).toString();
        const bool current = index.data(currentRole).toBool();
        if (count.isEmpty() && !current) {
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                                 : Design::secondaryText(option.palette));
        QRect area = shifted.rect.adjusted(0, 0, -8, 0);
        const int checkWidth = option.fontMetrics.horizontalAdvance(QStringLiteral("✓")) + 6;
        if (current) {
            painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("✓"));
        }
        area.adjust(0, 0, -checkWidth, 0);
        painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, count);
        painter->restore();
    }
};

QIcon dot(const std::optional<std::string>& hex) {
    const auto color = hex ? colorFromHex(*hex) : std::nullopt;
    const auto draw = [&](bool highlighted) {
        QPixmap pixmap(8, 8);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        if (color) {
            painter.setBrush(*color);
            // On the highlighted row a light ring keeps a dot of the highlight's own hue apart.
            painter.setPen(highlighted ? QPen(QColor(255, 255, 255, 230), 1) : QPen(Qt::NoPen));
            painter.drawEllipse(highlighted ? QRectF(0.5, 0.5, 7, 7) : QRectF(0, 0, 8, 8));
        } else {
            painter.setPen(QPen(highlighted ? QColor(255, 255, 255, 200) : QColor(128, 128, 128, 153), 1));
            painter.drawEllipse(QRectF(0.5, 0.5, 7, 7));
        }
        return pixmap;
    };
    QIcon icon;
    icon.addPixmap(draw(false), QIcon::Normal);
    // Without its own highlighted form the style tints the dot with the highlight colour.
    icon.addPixmap(draw(true), QIcon::Selected);
    return icon;
}

} // namespace

LabelPickerPopover::LabelPickerPopover(LabelPickerModel& model, std::optional<RuleDraftLabel> current,
                                       std::function<void(const LabelRecord&)> onPick, QWidget* parent)
    : QFrame(parent, Qt::Popup), model_(model), current_(std::move(current)), onPick_(std::move(onPick)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(280);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(tr("Search labels"));
    search_->setFrame(false);
    search_->setFixedHeight(36);
    search_->setTextMargins(8, 0, 8, 0);
    search_->addAction(themeIcon(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    search_->installEventFilter(this);
    layout->addWidget(search_);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    layout->addWidget(line);
    list_ = new QListWidget(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(false);
    list_->setItemDelegate(new LabelRowDelegate(list_));
    list_->setMouseTracking(true);
    layout->addWidget(list_);
    connect(list_, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) {
        const QString key = item->data(rowRole).toString();
        if (!key.isEmpty()) {
            highlighted_ = key.toStdString();
            showHighlight();
        }
    });
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= list_->verticalScrollBar()->maximum() - 2 * 26) {
            buildRowsUpTo(list_->count() + rowsPerBatch);
        }
    });

    connect(search_, &QLineEdit::textChanged, this, [this] {
        rebuild();
        highlightFirst();
        requestVisibleCounts();
    });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QString key = item->data(rowRole).toString();
        if (key.isEmpty()) {
            if (search_->text().isEmpty()) {
                model_.toggleCollapsed(item->data(accountRole).toString().toStdString());
            }
            return;
        }
        highlighted_ = key.toStdString();
        pickHighlighted();
    });
    connect(&model_, &LabelPickerModel::collapsedAccountsChanged, this, [this] {
        rebuild();
        if (!highlighted_ || rowOf(*highlighted_) < 0) {
            highlightFirst();
        } else {
            showHighlight();
        }
        requestVisibleCounts();
    });
    // New counts change the built rows' numbers only.
    connect(&model_, &LabelPickerModel::countsChanged, this, [this] {
        for (int index = 0; index < std::min(list_->count(), static_cast<int>(rows_.size())); ++index) {
            QListWidgetItem* item = list_->item(index);
            const Row& row = rows_[static_cast<std::size_t>(index)];
            if (row.label) {
                if (const auto count = model_.count(row.label->accountId, row.label->labelId)) {
                    item->setData(countRole, QLocale().toString(static_cast<qlonglong>(*count)));
                }
            }
        }
    });
    connect(&model_, &LabelPickerModel::labelsChanged, this, [this] { rebuild(); });
    rebuild();
    highlightFirst();
    requestVisibleCounts();
    search_->setFocus();
}

void LabelPickerPopover::install(LabelPickerModel& model) {
    model.setOpener([](QWidget* anchor, LabelPickerModel& picker,
                       const std::optional<RuleDraftLabel>& current,
                       std::function<void(const LabelRecord&)> onPick, std::function<void()> onClosed) {
        auto* popover = new LabelPickerPopover(picker, current, nullptr, anchor ? anchor->window() : nullptr);
        QPointer<LabelPickerPopover> guard(popover);
        popover->onPick_ = [guard, onPick](const LabelRecord& label) {
            if (onPick) {
                onPick(label);
            }
            if (guard) {
                guard->close();
            }
        };
        QObject::connect(popover, &QObject::destroyed, [onClosed] {
            if (onClosed) {
                onClosed();
            }
        });
        if (anchor) {
            popover->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
        }
        popover->show();
        popover->search_->setFocus();
    });
}

std::vector<LabelRecord> LabelPickerPopover::visibleLabels() const {
    std::vector<LabelRecord> labels;
    labels.reserve(labelRows_.size());
    for (const int row : labelRows_) {
        labels.push_back(*rows_[static_cast<std::size_t>(row)].label);
    }
    return labels;
}

int LabelPickerPopover::rowOf(const std::string& key) const {
    for (const int row : labelRows_) {
        if (LabelPickerModel::labelKey(*rows_[static_cast<std::size_t>(row)].label) == key) {
            return row;
        }
    }
    return -1;
}

void LabelPickerPopover::rebuild() {
    const std::string query = search_->text().toStdString();
    rows_.clear();
    labelRows_.clear();
    int height = 12;
    for (const auto& section : model_.sections(query)) {
        if (section.title) {
            const bool collapsed = query.empty() && model_.collapsedAccounts().contains(section.accountId);
            rows_.push_back({section, collapsed, std::nullopt});
            height += 28;
        }
        for (const auto& label : model_.shownLabels(section, query)) {
            labelRows_.push_back(static_cast<int>(rows_.size()));
            rows_.push_back({std::nullopt, false, label});
            height += 26;
        }
    }
    list_->clear();
    if (rows_.empty()) {
        auto* item = new QListWidgetItem(query.empty() ? tr("No labels")
                                                       : tr("No labels match “%1”").arg(search_->text()));
        item->setFlags(Qt::NoItemFlags);
        item->setSizeHint(QSize(0, 26));
        list_->addItem(item);
        height = 34;
    }
    list_->setFixedHeight(std::min(height, 320));
    buildRowsUpTo(rowsPerBatch);
    showHighlight();
}

QListWidgetItem* LabelPickerPopover::makeItem(const Row& row) const {
    if (row.header) {
        const LabelPickerModel::Section& section = *row.header;
        QString text = (row.collapsed ? QStringLiteral("▸  ") : QStringLiteral("▾  ")) +
                       QString::fromStdString(*section.title);
        if (row.collapsed) {
            text += QStringLiteral("   ") + QLocale().toString(static_cast<qlonglong>(section.labels.size()));
        }
        auto* header = new QListWidgetItem(text);
        QFont font = header->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        header->setFont(font);
        header->setForeground(Design::secondaryText(palette()));
        header->setData(accountRole, QString::fromStdString(section.accountId));
        const bool searching = !search_->text().isEmpty();
        header->setFlags(searching ? Qt::NoItemFlags : Qt::ItemIsEnabled);
        const QString title = QString::fromStdString(*section.title);
        header->setToolTip(row.collapsed ? tr("Show %1’s labels").arg(title)
                                         : tr("Hide %1’s labels").arg(title));
        header->setSizeHint(QSize(0, 28));
        return header;
    }
    const LabelRecord& label = *row.label;
    const QString name = QString::fromStdString(labelDisplayName(label));
    auto* item = new QListWidgetItem(dot(label.color), name);
    if (const auto count = model_.count(label.accountId, label.labelId)) {
        item->setData(countRole, QLocale().toString(static_cast<qlonglong>(*count)));
    }
    item->setData(currentRole,
                  current_ && current_->accountId == label.accountId && current_->labelId == label.labelId);
    item->setData(rowRole, QString::fromStdString(LabelPickerModel::labelKey(label)));
    item->setSizeHint(QSize(0, 26));
    item->setToolTip(
        plainToolTip(name == QString::fromStdString(label.name)
                         ? tr("Match %1").arg(name)
                         : tr("Match %1 (%2 in Gmail)").arg(name, QString::fromStdString(label.name))));
    return item;
}

void LabelPickerPopover::buildRowsUpTo(int row) {
    const int wanted = std::min(row, static_cast<int>(rows_.size()));
    for (int index = list_->count(); index < wanted; ++index) {
        list_->addItem(makeItem(rows_[static_cast<std::size_t>(index)]));
    }
}

void LabelPickerPopover::showHighlight() {
    const int row = highlighted_ ? rowOf(*highlighted_) : -1;
    if (row < 0) {
        list_->setCurrentItem(nullptr);
        return;
    }
    buildRowsUpTo(row + 1);
    QListWidgetItem* item = list_->item(row);
    list_->setCurrentItem(item);
    list_->scrollToItem(item);
}

void LabelPickerPopover::highlightFirst() {
    highlighted_ = labelRows_.empty() ? std::nullopt
                                      : std::optional(LabelPickerModel::labelKey(
                                            *rows_[static_cast<std::size_t>(labelRows_.front())].label));
    showHighlight();
}

void LabelPickerPopover::requestVisibleCounts() {
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const auto& label : visibleLabels()) {
        if (wanted.size() == 60) {
            break;
        }
        wanted.emplace_back(label.accountId, label.labelId);
    }
    model_.requestCounts(wanted);
}

void LabelPickerPopover::moveHighlight(int step) {
    const auto labels = visibleLabels();
    if (labels.empty()) {
        return;
    }
    int position = 0;
    const auto found = std::find_if(labels.begin(), labels.end(), [&](const LabelRecord& l) {
        return highlighted_ && LabelPickerModel::labelKey(l) == *highlighted_;
    });
    if (found != labels.end()) {
        position = std::clamp(static_cast<int>(found - labels.begin()) + step, 0,
                              static_cast<int>(labels.size()) - 1);
    }
    highlighted_ = LabelPickerModel::labelKey(labels[static_cast<std::size_t>(position)]);
    showHighlight();
}

void LabelPickerPopover::pickHighlighted() {
    const auto labels = visibleLabels();
    if (labels.empty()) {
        return;
    }
    auto found = std::find_if(labels.begin(), labels.end(), [&](const LabelRecord& l) {
        return highlighted_ && LabelPickerModel::labelKey(l) == *highlighted_;
    });
    const LabelRecord picked = found == labels.end() ? labels.front() : *found;
    if (onPick_) {
        onPick_(picked);
    }
}

bool LabelPickerPopover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            moveHighlight(1);
            return true;
        case Qt::Key_Up:
            moveHighlight(-1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            pickHighlighted();
            return true;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace corvane
