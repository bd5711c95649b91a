#include "app/ui/sidebar/SmartFolderChooser.h"

#include "app/ui/kit/Design.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/sidebar/ViewKit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int chooserWidth = 260;
constexpr int rowHeight = 32;
constexpr int dividerRole = Qt::UserRole + 1;

// Rows without chrome: the highlighted one on a rounded fill; the divider as a thin line.
class ChooserRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return QSize(0, index.data(dividerRole).toBool() ? 9 : rowHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        if (index.data(dividerRole).toBool()) {
            painter->fillRect(QRect(option.rect.left(), option.rect.center().y(), option.rect.width(), 1),
                              Design::separator(option.palette));
            painter->restore();
            return;
        }
        if (option.state & QStyle::State_Selected) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Design::tertiaryFill(option.palette));
            painter->drawRoundedRect(QRectF(option.rect), 6, 6);
        }
        const QRect icon(option.rect.left() + 8, option.rect.center().y() - 8, 16, 16);
        index.data(Qt::DecorationRole).value<QIcon>().paint(painter, icon);
        const QRect text = option.rect.adjusted(8 + 16 + 8, 0, -8, 0);
        painter->setPen(option.palette.color(QPalette::Text));
        const QString title = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                            Qt::ElideMiddle, text.width());
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
        painter->restore();
    }
};

} // namespace

SmartFolderChooser::SmartFolderChooser(std::vector<MappingRecord> mappings,
                                       std::function<void(const Choice&)> onChoose, QWidget* parent)
    : QFrame(parent, Qt::Popup), model_(std::move(mappings)), onChoose_(std::move(onChoose)) {
    setObjectName("smartFolderChooser");
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(chooserWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (model_.showsSearchField()) {
        search_ = new QLineEdit(this);
        search_->setObjectName("chooserSearchField");
        search_->setPlaceholderText(tr("Search"));
        search_->setAccessibleName(tr("Search"));
        search_->setClearButtonEnabled(true);
        auto* searchBox = new QWidget(this);
        auto* searchLayout = new QVBoxLayout(searchBox);
        searchLayout->setContentsMargins(8, 8, 8, 8);
        searchLayout->addWidget(search_);
        layout->addWidget(searchBox);
        auto* divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        divider->setFixedHeight(1);
        layout->addWidget(divider);
        connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
            model_.setQuery(text.toStdString());
            rebuildRows();
        });
        search_->installEventFilter(this);
    }
    rows_ = new QStandardItemModel(this);
    list_ = new QListView(this);
    list_->setObjectName("chooserList");
    list_->setModel(rows_);
    list_->setItemDelegate(new ChooserRowDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFocusPolicy(search_ ? Qt::NoFocus : Qt::StrongFocus);
    list_->setAttribute(Qt::WA_MacShowFocusRect, false);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->installEventFilter(this);
    // The list's 4-pixel padding on every side.
    auto* listBox = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(4, 4, 4, 4);
    listLayout->addWidget(list_);
    list_->setParent(listBox);
    layout->addWidget(listBox);
    connect(list_, &QListView::entered, this, [this](const QModelIndex& index) {
        if (!index.data(dividerRole).toBool()) {
            model_.setHighlighted(index.data(Qt::UserRole + 2).toInt());
            showHighlight();
        }
    });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.data(dividerRole).toBool()) {
            return;
        }
        model_.setHighlighted(index.data(Qt::UserRole + 2).toInt());
        if (auto choice = model_.highlightedChoice()) {
            choose(*choice);
        }
    });
    rebuildRows();
}

void SmartFolderChooser::rebuildRows() {
    rows_->clear();
    const std::vector<Choice> choices = model_.choices();
    for (std::size_t index = 0; index < choices.size(); ++index) {
        QStandardItem* row = nullptr;
        if (std::holds_alternative<SmartFolderChooserModel::NewFolder>(choices[index])) {
            row = new QStandardItem(themeIcon("list-add"), tr("New Smart Folder…"));
            row->setToolTip(tr("Make a new Smart Folder for this label"));
        } else {
            const auto& mapping = std::get<MappingRecord>(choices[index]);
            const QString name = QString::fromStdString(mapping.displayName);
            row = new QStandardItem(themeIcon("folder-saved-search"), name);
            row->setToolTip("Show " + name);
        }
        row->setData(static_cast<int>(index), Qt::UserRole + 2);
        row->setEditable(false);
        rows_->appendRow(row);
        if (index == 0 && choices.size() >= 2) {
            auto* divider = new QStandardItem();
            divider->setData(true, dividerRole);
            divider->setFlags(Qt::NoItemFlags);
            rows_->appendRow(divider);
        }
    }
    list_->setFixedHeight(SmartFolderChooserModel::listHeight(choices.size()) - 8);
    showHighlight();
}

void SmartFolderChooser::showHighlight() {
    for (int row = 0; row < rows_->rowCount(); ++row) {
        const QModelIndex index = rows_->index(row, 0);
        if (!index.data(dividerRole).toBool() &&
            index.data(Qt::UserRole + 2).toInt() == model_.highlighted()) {
            list_->setCurrentIndex(index);
            list_->scrollTo(index);
            return;
        }
    }
    list_->clearSelection();
}

void SmartFolderChooser::choose(const Choice& choice) {
    const auto onChoose = onChoose_;
    close();
    if (onChoose) {
        onChoose(choice);
    }
}

bool SmartFolderChooser::handleKey(int key) {
    switch (key) {
    case Qt::Key_Down:
        model_.moveHighlightDown();
        showHighlight();
        return true;
    case Qt::Key_Up:
        model_.moveHighlightUp();
        showHighlight();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto choice = model_.highlightedChoice()) {
            choose(*choice);
        }
        return true;
    default:
        return false;
    }
}

bool SmartFolderChooser::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == search_ || watched == list_) && event->type() == QEvent::KeyPress) {
        if (handleKey(static_cast<QKeyEvent*>(event)->key())) {
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void SmartFolderChooser::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    if (search_) {
        search_->setFocus(Qt::PopupFocusReason);
    } else {
        list_->setFocus(Qt::PopupFocusReason);
    }
}

void SmartFolderChooser::popUp(const QRect& anchor) {
    adjustSize();
    move(anchor.center().x() - width() / 2, anchor.bottom() + 4);
    show();
}

} // namespace corvane
