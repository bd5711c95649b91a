#include "app/ui/sidebar/AccountDetailView.h"

#include "app/state/LaunchStatus.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/LabelNames.h"
#include "app/ui/kit/ProblemBanner.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/sidebar/LabelGridModel.h"
#include "app/ui/sidebar/MappingOrder.h"
#include "app/ui/sidebar/Marks.h"
#include "app/ui/sidebar/SmartFolderChooser.h"
#include "app/ui/sidebar/ViewKit.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

constexpr int labelColumnCap = 360;
constexpr int mirrorButtonSize = 24;

// A chip's folder icon and margins, and the space between chips.
constexpr int chipPadding = 8 + 14 + 4 + 8;
constexpr int chipGap = 4;

} // namespace

std::vector<QRect> AccountDetailView::chipRects(const QRect& cell, const std::vector<MappingRecord>& folders,
                                                const QFontMetrics& metrics) {
    std::vector<int> textWidths;
    for (const MappingRecord& folder : folders) {
        textWidths.push_back(metrics.horizontalAdvance(QString::fromStdString(folder.displayName)));
    }
    const int count = static_cast<int>(folders.size());
    int room = cell.width() - count * chipPadding - std::max(0, count - 1) * chipGap;
    // The widest names share what the narrower ones leave.
    std::vector<int> sorted = textWidths;
    std::sort(sorted.begin(), sorted.end());
    int cap = sorted.empty() ? 0 : sorted.back();
    for (int index = 0; index < count; ++index) {
        const int left = count - index;
        if (sorted[static_cast<std::size_t>(index)] * left > room) {
            cap = std::max(room / left, metrics.horizontalAdvance(QStringLiteral("…")) * 2);
            break;
        }
        room -= sorted[static_cast<std::size_t>(index)];
    }
    std::vector<QRect> rects(folders.size());
    int right = cell.right();
    const int height = metrics.height() + 4;
    for (std::size_t index = folders.size(); index-- > 0;) {
        const int width = chipPadding + std::min(textWidths[index], cap);
        rects[index] = QRect(right - width + 1, cell.center().y() - height / 2, width, height);
        right -= width + chipGap;
    }
    return rects;
}

namespace {

QRect mirrorButtonRect(const QRect& cell) {
    return QRect(cell.right() - mirrorButtonSize + 1, cell.center().y() - mirrorButtonSize / 2,
                 mirrorButtonSize, mirrorButtonSize);
}

class LabelGridDelegate final : public QStyledItemDelegate {
public:
    LabelGridDelegate(const LabelGridModel& model, QObject* parent)
        : QStyledItemDelegate(parent), model_(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.data(LabelGridModel::gapRole).toBool()) {
            return;
        }
        painter->save();
        const QPalette& palette = option.palette;
        if (!index.data(LabelGridModel::firstInGroupRole).toBool()) {
            painter->fillRect(QRect(option.rect.left(), option.rect.top(), option.rect.width(), 1),
                              Design::separator(palette));
        }
        QColor secondary = palette.color(QPalette::WindowText);
        secondary.setAlphaF(0.6f);
        const LabelGridRow* row = model_.rowAt(index.row());
        switch (index.column()) {
        case LabelGridModel::labelColumn: {
            const QVariant color = index.data(LabelGridModel::colorRole);
            const QRect swatch(option.rect.left(), option.rect.center().y() - 4, 8, 8);
            paintLabelSwatch(*painter, swatch,
                             color.isValid() ? color.value<QColor>() : Design::tertiaryLabel(palette),
                             palette);
            const QRect text = option.rect.adjusted(8 + 8, 0, 0, 0);
            painter->setPen(palette.color(QPalette::WindowText));
            painter->drawText(
                text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                option.fontMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, text.width()));
            break;
        }
        case LabelGridModel::countColumn: {
            QFont digits = option.font;
            painter->setFont(digits);
            painter->setPen(secondary);
            painter->drawText(option.rect, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
                              index.data().toString());
            break;
        }
        case LabelGridModel::trailingColumn:
            if (!row) {
                break;
            }
            if (!row->folders.empty()) {
                const std::vector<QRect> rects =
                    AccountDetailView::chipRects(option.rect, row->folders, option.fontMetrics);
                painter->setRenderHint(QPainter::Antialiasing);
                for (std::size_t chip = 0; chip < rects.size(); ++chip) {
                    const bool hovered = hoveredChip_ == std::pair(index.row(), static_cast<int>(chip));
                    painter->setPen(Qt::NoPen);
                    painter->setBrush(hovered ? Design::tertiaryFill(palette)
                                              : Design::quaternaryFill(palette));
                    painter->drawRoundedRect(QRectF(rects[chip]), 6, 6);
                    themeIcon("folder").paint(
                        painter, QRect(rects[chip].left() + 8, rects[chip].center().y() - 7, 14, 14));
                    painter->setPen(palette.color(QPalette::WindowText));
                    const QRect text = rects[chip].adjusted(8 + 14 + 4, 0, -8, 0);
                    // Cut only a name given less than its width: elidedText's own measure may
                    // differ by a pixel and cut a name that fits.
                    QString name = QString::fromStdString(row->folders[chip].displayName);
                    if (option.fontMetrics.horizontalAdvance(name) > text.width()) {
                        name = option.fontMetrics.elidedText(name, Qt::ElideRight, text.width());
                    }
                    painter->drawText(text.adjusted(0, 0, 2, 0), Qt::AlignVCenter | Qt::TextSingleLine, name);
                }
            } else if (index.data(LabelGridModel::addingRole).toBool()) {
                painter->setPen(secondary);
                painter->drawText(mirrorButtonRect(option.rect), Qt::AlignCenter, QStringLiteral("…"));
            } else {
                themeIcon("folder-new").paint(painter, mirrorButtonRect(option.rect).adjusted(4, 4, -4, -4));
            }
            break;
        default:
            break;
        }
        painter->restore();
        // The keyboard's row: its ring goes round the whole row, whichever cell is current.
        if (option.state & QStyle::State_HasFocus) {
            const int width = option.widget ? option.widget->width() : option.rect.right();
            Design::paintFocusRing(*painter, QRectF(0, option.rect.top(), width, option.rect.height()), 6,
                                   palette);
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.column() == LabelGridModel::labelColumn) {
            const int wanted = 16 + option.fontMetrics.horizontalAdvance(index.data().toString()) + 4;
            return QSize(std::min(wanted, labelColumnCap), 32);
        }
        if (index.column() == LabelGridModel::countColumn) {
            return QSize(option.fontMetrics.horizontalAdvance(index.data().toString()) + 4, 32);
        }
        return QSize(32, 32);
    }

    std::pair<int, int> hoveredChip_{-1, -1};

private:
    const LabelGridModel& model_;
};

} // namespace

AccountDetailView::AccountDetailView(LaunchStatus& state, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), state_(state), callbacks_(std::move(callbacks)) {
    setObjectName("accountDetail");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    bannerBox_ = new QWidget(this);
    bannerBox_->setObjectName("accountBanner");
    auto* bannerLayout = new QVBoxLayout(bannerBox_);
    bannerLayout->setContentsMargins(16, 12, 16, 0);
    layout->addWidget(bannerBox_);

    noLabels_ = new QLabel(tr("No labels"), this);
    noLabels_->setAlignment(Qt::AlignCenter);
    Design::useSecondaryText(noLabels_);
    layout->addWidget(noLabels_, 1);

    model_ = new LabelGridModel(this);
    // Room around the rows, in the grid's base colour. A frame of its own, not a style sheet's
    // padding: a style sheet would hold the grid's colours at the ones of the moment it was set.
    gridFrame_ = new QWidget(this);
    gridFrame_->setBackgroundRole(QPalette::Base);
    gridFrame_->setAutoFillBackground(true);
    auto* frameLayout = new QVBoxLayout(gridFrame_);
    frameLayout->setContentsMargins(16, 8, 16, 8);
    grid_ = new QTableView(gridFrame_);
    frameLayout->addWidget(grid_);
    grid_->setObjectName("labelGrid");
    grid_->setModel(model_);
    auto* delegate = new LabelGridDelegate(*model_, grid_);
    grid_->setItemDelegate(delegate);
    grid_->setShowGrid(false);
    grid_->setFrameShape(QFrame::NoFrame);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    // A Tab stop: the arrows move between labels, Return or Space opens the row's first Smart
    // Folder or mirrors the label in a new one, as a click on the chip or the button does.
    grid_->setFocusPolicy(Qt::StrongFocus);
    grid_->setTabKeyNavigation(false);
    grid_->installEventFilter(this);
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->verticalHeader()->setDefaultSectionSize(32);
    grid_->horizontalHeader()->setSectionResizeMode(LabelGridModel::labelColumn,
                                                    QHeaderView::ResizeToContents);
    grid_->horizontalHeader()->setSectionResizeMode(LabelGridModel::countColumn,
                                                    QHeaderView::ResizeToContents);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid_->setMouseTracking(true);
    grid_->viewport()->installEventFilter(this);
    layout->addWidget(gridFrame_, 1);

    connectEach(state_.notifications(), {&Notifications::notificationsChanged}, this,
                &AccountDetailView::scheduleRebuild);
    connectEach(state_.smartFolders(), {&SmartFolders::mappingsChanged}, this,
                &AccountDetailView::scheduleRebuild);
    connectEach(state_.accounts(), {&Accounts::labelsByAccountChanged}, this,
                &AccountDetailView::scheduleRebuild);
    connectEach(state_.signIn(), {&SignIn::accountsNeedingReconnectChanged}, this,
                &AccountDetailView::scheduleRebuild);
}

AccountDetailView::~AccountDetailView() {
    // The grid outlives this object's own part while it is destroyed.
    grid_->removeEventFilter(this);
    grid_->viewport()->removeEventFilter(this);
}

void AccountDetailView::setAccount(const AccountRecord& account) {
    const bool otherAccount = account.id != account_.id;
    account_ = account;
    if (otherAccount) {
        addingLabelIds_.clear();
        model_->setAdding({});
        model_->setCounts({});
        countsKey_.reset();
        refreshLabels();
    }
    rebuild();
}

void AccountDetailView::scheduleRebuild() {
    rebuildSoon_.request();
}

void AccountDetailView::rebuild() {
    showBanner(state_.notifications().notificationForAccount(account_.id));
    AccountDetailContent content = AccountDetailContent::of(account_.id, state_);
    noLabels_->setVisible(content.hasNoLabels);
    gridFrame_->setVisible(!content.hasNoLabels);
    model_->setContent(std::move(content));
    if (model_->gapRow() >= 0) {
        grid_->setRowHeight(model_->gapRow(), 16);
    }
    loadCountsIfKeyChanged();
}

void AccountDetailView::showBanner(const std::optional<AppNotification>& notification) {
    bannerBox_->setVisible(notification.has_value());
    if (notification == shownNotification_) {
        return;
    }
    shownNotification_ = notification;
    delete banner_;
    banner_ = nullptr;
    if (notification) {
        banner_ = new ProblemBanner(
            *notification, state_,
            {.activate =
                 [this](const AppNotification& shown) {
                     state_.notificationFixes().activateNotification(shown);
                 },
             .dismiss =
                 [this](const AppNotification& shown) { state_.notifications().dismissNotification(shown); }},
            bannerBox_);
        bannerBox_->layout()->addWidget(banner_);
    }
}

void AccountDetailView::refreshLabels() {
    state_.actionRequests().refreshLabelsIfStale(account_, std::chrono::seconds(60));
}

void AccountDetailView::loadCountsIfKeyChanged() {
    CountsKey key = CountsKey::of(account_.id, state_);
    if (countsKey_ == key) {
        return;
    }
    countsKey_ = key;
    const std::uint64_t generation = ++countsGeneration_;
    if (key.isSignedOut || !state_.signIn().gmailService()) {
        model_->setCounts({});
        return;
    }
    loadCounts(this, &state_, std::move(key), generation);
}

QCoro::Task<> AccountDetailView::loadCounts(QPointer<AccountDetailView> self, LaunchStatus* state,
                                            CountsKey key, std::uint64_t generation) {
    std::map<std::string, std::int64_t> counts =
        co_await state->signIn().labelThreadCounts(key.accountId, key.labelIds);
    if (self && self->countsGeneration_ == generation) {
        self->model_->setCounts(std::move(counts));
    }
}

void AccountDetailView::mirror(const LabelRecord& label, const MappingRecord& mapping) {
    addingLabelIds_.insert(label.labelId);
    model_->setAdding(addingLabelIds_);
    addLabel(this, &state_, label, mapping, account_.id);
}

QCoro::Task<> AccountDetailView::addLabel(QPointer<AccountDetailView> self, LaunchStatus* state,
                                          LabelRecord label, MappingRecord mapping, std::string accountId) {
    co_await state->actionRequests().addLabel(label, std::move(mapping));
    if (self && self->account_.id == accountId) {
        self->addingLabelIds_.erase(label.labelId);
        self->model_->setAdding(self->addingLabelIds_);
    }
}

SmartFolderChooser* AccountDetailView::openChooser(int row) {
    const LabelGridRow* gridRow = model_->rowAt(row);
    if (!gridRow || !gridRow->folders.empty()) {
        return nullptr;
    }
    const LabelRecord label = gridRow->label;
    auto* chooser = new SmartFolderChooser(
        sortedByName(state_.smartFolders().mappings()),
        [self = QPointer<AccountDetailView>(this), label](const SmartFolderChooser::Choice& choice) {
            if (!self) {
                return;
            }
            if (const auto* mapping = std::get_if<MappingRecord>(&choice)) {
                self->mirror(label, *mapping);
            } else if (self->callbacks_.newSmartFolder) {
                self->callbacks_.newSmartFolder(label);
            }
        },
        this);
    const QRect cell = grid_->visualRect(model_->index(row, LabelGridModel::trailingColumn));
    const QRect button = mirrorButtonRect(cell);
    chooser->popUp(QRect(grid_->viewport()->mapToGlobal(button.topLeft()), button.size()));
    return chooser;
}

bool AccountDetailView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_) {
        if (event->type() == QEvent::FocusIn && !grid_->currentIndex().isValid()) {
            for (int row = 0; row < model_->rowCount(); ++row) {
                if (model_->rowAt(row)) {
                    grid_->setCurrentIndex(model_->index(row, LabelGridModel::labelColumn));
                    break;
                }
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                activateRow(grid_->currentIndex().row());
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != grid_->viewport()) {
        return QWidget::eventFilter(watched, event);
    }
    auto* delegate = static_cast<LabelGridDelegate*>(grid_->itemDelegate());
    const auto hit = [&](const QPoint& at) -> std::pair<int, int> {
        const QModelIndex index = grid_->indexAt(at);
        const LabelGridRow* row = model_->rowAt(index.row());
        if (!row || index.column() != LabelGridModel::trailingColumn) {
            return {-1, -1};
        }
        const QRect cell = grid_->visualRect(index);
        if (row->folders.empty()) {
            return mirrorButtonRect(cell).contains(at) ? std::pair(index.row(), -1) : std::pair(-1, -1);
        }
        const std::vector<QRect> rects =
            AccountDetailView::chipRects(cell, row->folders, grid_->fontMetrics());
        for (std::size_t chip = 0; chip < rects.size(); ++chip) {
            if (rects[chip].contains(at)) {
                return {index.row(), static_cast<int>(chip)};
            }
        }
        return {-1, -1};
    };
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto target = hit(static_cast<QMouseEvent*>(event)->position().toPoint());
        const auto chip = target.second >= 0 ? target : std::pair(-1, -1);
        if (chip != delegate->hoveredChip_) {
            delegate->hoveredChip_ = chip;
            grid_->viewport()->update();
        }
        break;
    }
    case QEvent::Leave:
        delegate->hoveredChip_ = {-1, -1};
        grid_->viewport()->update();
        break;
    case QEvent::MouseButtonRelease: {
        const auto [row, chip] = hit(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (row < 0) {
            break;
        }
        if (chip >= 0) {
            if (callbacks_.showSmartFolder) {
                callbacks_.showSmartFolder(model_->rowAt(row)->folders[static_cast<std::size_t>(chip)].id);
            }
        } else if (!model_->data(model_->index(row, 0), LabelGridModel::addingRole).toBool()) {
            openChooser(row);
        }
        return true;
    }
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto [row, chip] = hit(help->pos());
        QString text;
        if (row >= 0 && chip >= 0) {
            text = plainToolTip(tr("Show %1").arg(QString::fromStdString(
                model_->rowAt(row)->folders[static_cast<std::size_t>(chip)].displayName)));
        } else if (row >= 0) {
            text = tr("Mirror in a Smart Folder");
        } else {
            text = grid_->indexAt(help->pos()).data(Qt::ToolTipRole).toString();
        }
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), text, grid_->viewport());
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void AccountDetailView::activateRow(int row) {
    const LabelGridRow* shown = model_->rowAt(row);
    if (!shown) {
        return;
    }
    if (!shown->folders.empty()) {
        if (callbacks_.showSmartFolder) {
            callbacks_.showSmartFolder(shown->folders.front().id);
        }
    } else if (!model_->data(model_->index(row, 0), LabelGridModel::addingRole).toBool()) {
        openChooser(row);
    }
}

} // namespace corvane
