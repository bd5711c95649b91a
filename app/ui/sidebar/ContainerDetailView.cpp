#include "app/ui/sidebar/ContainerDetailView.h"

#include "app/state/LaunchStatus.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/HairlineDivider.h"
#include "app/ui/kit/PaletteFollower.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/sidebar/Marks.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

namespace corvane {

namespace {

constexpr int attentionRole = Qt::UserRole + 1;

const TreeNode* findNode(const std::vector<TreeNode>& nodes, const std::string& path) {
    for (const TreeNode& node : nodes) {
        if (node.path == path) {
            return &node;
        }
        if (const TreeNode* inside = findNode(node.children, path)) {
            return inside;
        }
    }
    return nullptr;
}

// Draws the row as the list does, then the attention mark at its trailing end.
// The rows line up with the header's text. Margins, not a style sheet's padding: a style sheet
// would hold the list's colours at the ones of the moment it was set.
class PaddedListWidget final : public QListWidget {
public:
    explicit PaddedListWidget(QWidget* parent) : QListWidget(parent) {
        setViewportMargins(14, 4, 14, 4);
        setBackgroundRole(QPalette::Base);
        setAutoFillBackground(true);
    }
};

class EntryDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.data(attentionRole).toBool()) {
            const QRect& row = option.rect;
            paintAttentionMark(*painter, QRect(row.right() - 24, row.center().y() - 7, 14, 14));
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 44};
    }
};

} // namespace

std::string containerFolderName(const std::string& path) {
    std::string_view rest = path;
    while (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    const std::size_t slash = rest.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    return last.empty() ? path : std::string(last);
}

std::vector<TreeNode> containerChildren(const std::vector<TreeNode>& tree, const std::string& path) {
    const TreeNode* node = findNode(tree, path);
    return node ? node->children : std::vector<TreeNode>{};
}

ContainerDetailView::ContainerDetailView(LaunchStatus& state, Select select, QWidget* parent)
    : QWidget(parent), state_(state), select_(std::move(select)) {
    setObjectName("containerDetail");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(24, 20, 24, 16);
    headerLayout->setSpacing(10);
    auto* icon = new QLabel(header);
    showSymbol(icon, themeIcon(QStringLiteral("folder")), QSize(28, 28));
    headerLayout->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    name_ = new QLabel(header);
    name_->setObjectName("containerName");
    name_->setTextFormat(Qt::PlainText);
    QFont title = name_->font();
    title.setPointSizeF(title.pointSizeF() * 1.5);
    title.setWeight(QFont::DemiBold);
    name_->setFont(title);
    path_ = new QLabel(header);
    path_->setObjectName("containerPath");
    path_->setTextFormat(Qt::PlainText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(path_->font().pointSizeF() * 0.85);
    path_->setFont(mono);
    Design::useSecondaryText(path_);
    titles->addWidget(name_);
    titles->addWidget(path_);
    headerLayout->addLayout(titles, 1);
    layout->addWidget(header);
    layout->addWidget(new HairlineDivider(Qt::Horizontal, this));

    body_ = new QStackedWidget(this);
    empty_ = new QLabel(tr("Empty folder"), body_);
    empty_->setObjectName("containerEmpty");
    empty_->setAlignment(Qt::AlignCenter);
    Design::useSecondaryText(empty_);
    entries_ = new PaddedListWidget(body_);
    entries_->setObjectName("containerEntries");
    entries_->setFrameShape(QFrame::NoFrame);
    entries_->setItemDelegate(new EntryDelegate(entries_));
    entries_->setIconSize(QSize(20, 20));
    body_->addWidget(empty_);
    body_->addWidget(entries_);
    layout->addWidget(body_, 1);

    connect(entries_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { activate(entries_->row(item)); });
    connect(entries_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { activate(entries_->row(item)); });
    connect(&state_.notifications(), &Notifications::notificationsChanged, this,
            &ContainerDetailView::refreshMarks);
    connect(&state_.smartFolders(), &SmartFolders::mappingsChanged, this, &ContainerDetailView::refreshMarks);
}

void ContainerDetailView::show(const std::string& path, const std::vector<TreeNode>& tree) {
    name_->setText(QString::fromStdString(containerFolderName(path)));
    path_->setText(QString::fromStdString(path));
    children_ = containerChildren(tree, path);
    entries_->clear();
    for (const TreeNode& child : children_) {
        const bool isSmartFolder = child.kind == TreeNode::Kind::smartFolder;
        const QString name = QString::fromStdString(child.name);
        auto* item = new QListWidgetItem(
            themeIcon(isSmartFolder ? QStringLiteral("folder-saved-search") : QStringLiteral("folder")), name,
            entries_);
        item->setToolTip(tr("Show %1").arg(name));
        item->setData(Qt::UserRole, QString::fromStdString(child.id));
    }
    refreshMarks();
    body_->setCurrentWidget(children_.empty() ? static_cast<QWidget*>(empty_) : entries_);
}

bool ContainerDetailView::showsEmptyFolder() const {
    return body_->currentWidget() == empty_;
}

void ContainerDetailView::refreshMarks() {
    const auto& mappings = state_.smartFolders().mappings();
    for (int row = 0; row < entries_->count() && row < static_cast<int>(children_.size()); ++row) {
        const TreeNode& child = children_[row];
        const bool exists = child.kind == TreeNode::Kind::smartFolder && child.mappingId &&
                            std::any_of(mappings.begin(), mappings.end(), [&](const MappingRecord& record) {
                                return record.id == *child.mappingId;
                            });
        const bool attention =
            exists && state_.notifications().notificationForSmartFolder(*child.mappingId).has_value();
        entries_->item(row)->setData(attentionRole, attention);
    }
}

void ContainerDetailView::activate(int row) {
    if (row < 0 || row >= static_cast<int>(children_.size()) || !select_) {
        return;
    }
    const TreeNode& child = children_[row];
    select_(child.kind == TreeNode::Kind::smartFolder && child.mappingId
                ? SidebarSelection::smartFolder(*child.mappingId)
                : SidebarSelection::container(child.path));
}

} // namespace corvane
