#include "app/ui/conversation/ThreadColumn.h"

#include "app/ui/kit/HairlineDivider.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace corvane {

ThreadColumn::ThreadColumn(QScrollArea& area, QWidget* header, Make make, Release release)
    : QWidget(&area), area_(area), header_(header), make_(std::move(make)), release_(std::move(release)) {
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    // The column sizes itself: a resizable scroll area would ask every row for its height.
    area_.setWidgetResizable(false);
    area_.setWidget(this);
    header_->setParent(this);
    header_->show();
    viewport_ = area_.viewport();
    viewport_->installEventFilter(this);
    connect(area_.verticalScrollBar(), &QScrollBar::valueChanged, this, &ThreadColumn::readerScrolled);
    resize(area_.viewport()->width(), height());
    scheduleLayout();
}

ThreadColumn::~ThreadColumn() = default;

void ThreadColumn::setRows(std::vector<Row> rows) {
    std::unordered_map<std::string, std::size_t> indexOf;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        indexOf.emplace(rows[index].key, index);
    }
    // A widget whose row went goes back; one whose row now shows something else is kept for it,
    // to be made again.
    for (auto it = live_.begin(); it != live_.end();) {
        const auto now = indexOf.find(it->first);
        const Row& before = rows_[indexOf_.at(it->first)];
        if (now == indexOf.end() || !(rows[now->second] == before)) {
            if (it->second && now == indexOf.end()) {
                release_(before, it->second);
            } else if (it->second) {
                keep(before, it->second);
            }
            it = live_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (indexOf.contains(it->first)) {
            ++it;
            continue;
        }
        if (it->second.widget) {
            release_(it->second.row, it->second.widget);
        }
        std::erase(keptOrder_, it->first);
        it = kept_.erase(it);
    }
    if (anchor_.kind == Anchor::Kind::row && !indexOf.contains(anchor_.key)) {
        // The row under the reader's eye went (its run folded): the next row that stays takes its place.
        std::size_t index = indexOf_.contains(anchor_.key) ? indexOf_.at(anchor_.key) : rows_.size();
        while (index < rows_.size() && !indexOf.contains(rows_[index].key)) {
            ++index;
        }
        anchor_ = index < rows_.size() ? Anchor{Anchor::Kind::row, rows_[index].key, 0}
                                       : Anchor{Anchor::Kind::top, {}, area_.verticalScrollBar()->value()};
    }
    rows_ = std::move(rows);
    indexOf_ = std::move(indexOf);
    layOut();
}

void ThreadColumn::setEstimate(const std::string& kind, int height) {
    kinds_[kind].fallback = height;
}

void ThreadColumn::scrollToRow(const std::string& key) {
    if (!indexOf_.contains(key)) {
        return;
    }
    anchor_ = {Anchor::Kind::row, key, 0};
    layOut();
}

int ThreadColumn::rowTop(const std::string& key) const {
    const auto found = indexOf_.find(key);
    return found == indexOf_.end() || found->second >= tops_.size() ? -1 : tops_[found->second];
}

int ThreadColumn::rowHeightOf(const std::string& key) const {
    const auto found = indexOf_.find(key);
    return found == indexOf_.end() ? -1 : rowHeight(found->second);
}

QWidget* ThreadColumn::widget(const std::string& key) const {
    if (const auto live = live_.find(key); live != live_.end()) {
        return live->second;
    }
    const auto kept = kept_.find(key);
    return kept == kept_.end() ? nullptr : kept->second.widget.data();
}

std::vector<QWidget*> ThreadColumn::widgets() const {
    std::vector<QWidget*> all;
    for (const auto& [key, widget] : live_) {
        if (widget) {
            all.push_back(widget);
        }
    }
    for (const auto& [key, kept] : kept_) {
        if (kept.widget) {
            all.push_back(kept.widget);
        }
    }
    return all;
}

bool ThreadColumn::event(QEvent* event) {
    // A row's widget changed what it needs.
    if (event->type() == QEvent::LayoutRequest) {
        scheduleLayout();
        return true;
    }
    return QWidget::event(event);
}

bool ThreadColumn::eventFilter(QObject* watched, QEvent* event) {
    // Compared by address only: the viewport also reports while the scroll area is destroyed.
    if (watched == viewport_ && event->type() == QEvent::Resize) {
        layOut();
    }
    return QWidget::eventFilter(watched, event);
}

void ThreadColumn::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const int left = contentLeft() + dividerInset;
    const int width = contentWidth() - 2 * dividerInset;
    for (std::size_t index = rowAt(event->rect().top() - 1); index < tops_.size(); ++index) {
        const int divider = tops_[index] - 1;
        if (divider > event->rect().bottom()) {
            break;
        }
        HairlineDivider::paintHorizontal(painter, QRect(left, divider, width, 1), palette());
    }
}

void ThreadColumn::scheduleLayout() {
    if (layoutQueued_) {
        return;
    }
    layoutQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        layoutQueued_ = false;
        layOut();
    });
}

void ThreadColumn::layOut() {
    const std::vector<int> before = tops_;
    // Rows measure at the width the column is about to take.
    if (width() != area_.viewport()->width()) {
        adjusting_ = true;
        resize(area_.viewport()->width(), height());
        adjusting_ = false;
    }
    measureLive();
    computeTops();
    applyHeightAndAnchor();
    if (updateLive()) {
        measureLive();
        computeTops();
        applyHeightAndAnchor();
    }
    placeLive();
    orderTabStops();
    // The dividers moved.
    if (tops_ != before) {
        update();
    }
    // The row at the top now: when it is not the one anchored (that one shrank away above it),
    // the content under the reader's eye is this one's.
    if (anchor_.kind == Anchor::Kind::row) {
        anchor_ = anchorAt(appliedValue_);
    }
}

int ThreadColumn::contentWidth() const {
    return std::min(area_.viewport()->width(), maximumWidth);
}

int ThreadColumn::contentLeft() const {
    return (area_.viewport()->width() - contentWidth()) / 2;
}

int ThreadColumn::measure(QWidget* widget) const {
    const int width = contentWidth();
    const int height =
        widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    return std::max(height, widget->minimumSizeHint().height());
}

void ThreadColumn::measureLive() {
    const int width = contentWidth();
    if (header_) {
        headerHeight_ = measure(header_);
    }
    for (const auto& [key, widget] : live_) {
        if (!widget) {
            continue;
        }
        const Row& row = rows_[indexOf_.at(key)];
        const int height = measure(widget);
        Measured& measured = heights_[row.heightKey];
        if (measured.height == height && measured.width == width) {
            continue;
        }
        KindHeights& kind = kinds_[row.kind];
        if (measured.width > 0) {
            kind.sum -= measured.height;
            --kind.count;
        }
        measured = {height, width};
        kind.sum += height;
        ++kind.count;
    }
}

int ThreadColumn::rowHeight(std::size_t index) const {
    const Row& row = rows_[index];
    if (const auto found = heights_.find(row.heightKey); found != heights_.end() && found->second.width > 0) {
        return found->second.height;
    }
    const auto kind = kinds_.find(row.kind);
    if (kind == kinds_.end()) {
        return 80;
    }
    return kind->second.count > 0 ? static_cast<int>(kind->second.sum / kind->second.count)
                                  : kind->second.fallback;
}

void ThreadColumn::computeTops() {
    tops_.resize(rows_.size());
    int y = headerHeight_;
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        // Each row below its divider.
        y += 1;
        tops_[index] = y;
        y += rowHeight(index);
    }
    contentEnd_ = y + bottomPadding;
}

std::size_t ThreadColumn::rowAt(int y) const {
    // The first row whose bottom (the next row's divider, or the content's end) lies below y.
    const auto after = std::upper_bound(tops_.begin(), tops_.end(), y + 1);
    return after == tops_.begin() ? 0 : static_cast<std::size_t>(after - tops_.begin()) - 1;
}

ThreadColumn::Anchor ThreadColumn::anchorAt(int value) const {
    const QScrollBar* bar = area_.verticalScrollBar();
    if (bar->maximum() > 0 && value >= bar->maximum()) {
        return {Anchor::Kind::end, {}, 0};
    }
    if (tops_.empty() || value < tops_.front()) {
        return {Anchor::Kind::top, {}, value};
    }
    const std::size_t index = rowAt(value);
    return {Anchor::Kind::row, rows_[index].key, value - tops_[index]};
}

void ThreadColumn::applyHeightAndAnchor() {
    QScrollBar* bar = area_.verticalScrollBar();
    adjusting_ = true;
    const int width = area_.viewport()->width();
    const int height = std::max(contentEnd_, area_.viewport()->height());
    if (size() != QSize(width, height)) {
        resize(width, height);
    }
    const int last = std::max(0, height - area_.viewport()->height());
    int wanted = bar->value();
    switch (anchor_.kind) {
    case Anchor::Kind::top:
        wanted = anchor_.offset;
        break;
    case Anchor::Kind::end:
        wanted = last;
        break;
    case Anchor::Kind::row:
        if (const auto found = indexOf_.find(anchor_.key); found != indexOf_.end()) {
            wanted = tops_[found->second] + anchor_.offset;
        }
        break;
    }
    // The scroll area sets its range from the new size when it handles the resize.
    bar->setRange(0, last);
    bar->setValue(std::clamp(wanted, 0, last));
    appliedValue_ = bar->value();
    adjusting_ = false;
}

void ThreadColumn::placeLive() {
    const int left = contentLeft();
    const int width = contentWidth();
    if (header_) {
        header_->setGeometry(left, 0, width, headerHeight_);
    }
    for (const auto& [key, widget] : live_) {
        if (!widget) {
            continue;
        }
        const std::size_t index = indexOf_.at(key);
        const QRect place(left, tops_[index], width, rowHeight(index));
        if (widget->geometry() != place) {
            widget->setGeometry(place);
        }
    }
}

bool ThreadColumn::updateLive() {
    const int value = area_.verticalScrollBar()->value();
    const int visible = area_.viewport()->height();
    // A screenful above and below what shows, so a row is mostly ready when scrolled to.
    const int top = value - visible;
    const int bottom = value + 2 * visible;
    const auto inRange = [&](std::size_t index) {
        return tops_[index] + rowHeight(index) >= top && tops_[index] <= bottom;
    };
    for (auto it = live_.begin(); it != live_.end();) {
        if (!it->second || !inRange(indexOf_.at(it->first))) {
            if (it->second) {
                keep(rows_[indexOf_.at(it->first)], it->second);
            }
            it = live_.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<std::pair<int, std::size_t>> waiting;
    if (!rows_.empty()) {
        for (std::size_t index = rowAt(top); index < rows_.size() && tops_[index] <= bottom; ++index) {
            if (!live_.contains(rows_[index].key) && inRange(index)) {
                const int rowBottom = tops_[index] + rowHeight(index);
                const int distance = rowBottom < value                ? value - rowBottom
                                     : tops_[index] > value + visible ? tops_[index] - (value + visible)
                                                                      : 0;
                waiting.emplace_back(distance, index);
            }
        }
    }
    std::stable_sort(waiting.begin(), waiting.end());
    std::size_t made = 0;
    for (; made < waiting.size() && made < madePerTurn; ++made) {
        const Row& row = rows_[waiting[made].second];
        const Kept kept = takeKept(row.key);
        QWidget* widget = make_(row, kept.widget);
        if (kept.widget && kept.widget != widget) {
            release_(kept.row, kept.widget);
        }
        live_[row.key] = widget;
        if (widget->parentWidget() != this) {
            widget->setParent(this);
        }
        widget->setGeometry(contentLeft(), tops_[waiting[made].second], contentWidth(), widget->height());
        widget->show();
    }
    building_ = made < waiting.size();
    if (building_) {
        scheduleLayout();
    }
    return made > 0;
}

void ThreadColumn::keep(const Row& row, QWidget* widget) {
    // Hiding the focus would hand it to the next widget, and the scroll area would scroll back to
    // show that one: the scroll area takes it instead.
    if (QWidget* focus = QApplication::focusWidget();
        focus && (focus == widget || widget->isAncestorOf(focus))) {
        area_.setFocus(Qt::OtherFocusReason);
    }
    widget->hide();
    std::erase(keptOrder_, row.key);
    kept_[row.key] = {row, widget};
    keptOrder_.push_back(row.key);
    while (keptOrder_.size() > keptWidgets) {
        const Kept oldest = takeKept(keptOrder_.front());
        if (oldest.widget) {
            release_(oldest.row, oldest.widget);
        }
    }
}

ThreadColumn::Kept ThreadColumn::takeKept(const std::string& key) {
    const auto found = kept_.find(key);
    if (found == kept_.end()) {
        return {};
    }
    Kept kept = std::move(found->second);
    kept_.erase(found);
    std::erase(keptOrder_, key);
    return kept;
}

void ThreadColumn::orderTabStops() {
    std::vector<std::pair<std::size_t, QWidget*>> byRow;
    for (const auto& [key, widget] : live_) {
        if (widget) {
            byRow.emplace_back(indexOf_.at(key), widget);
        }
    }
    std::sort(byRow.begin(), byRow.end());
    std::vector<QWidget*> ordered;
    if (header_) {
        ordered.push_back(header_);
    }
    for (const auto& [index, widget] : byRow) {
        ordered.push_back(widget);
    }
    if (ordered == tabOrdered_) {
        return;
    }
    tabOrdered_ = ordered;
    // Widgets join the window's Tab chain as they are made, so each row's stops are where its
    // widget was made: gathered by row, in the row's own order, they go back into the rows' order.
    const auto isStop = [](const QWidget* widget) {
        return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
    };
    std::unordered_map<QWidget*, std::vector<QWidget*>> stopsOf;
    QWidget* previous = nullptr;
    for (QWidget* widget = nextInFocusChain(); widget != this; widget = widget->nextInFocusChain()) {
        if (!isStop(widget) || !isAncestorOf(widget)) {
            continue;
        }
        QWidget* rowWidget = widget;
        while (rowWidget->parentWidget() != this) {
            rowWidget = rowWidget->parentWidget();
        }
        stopsOf[rowWidget].push_back(widget);
    }
    for (QWidget* widget = previousInFocusChain(); widget != this; widget = widget->previousInFocusChain()) {
        if (isStop(widget) && !isAncestorOf(widget)) {
            previous = widget;
            break;
        }
    }
    for (QWidget* rowWidget : ordered) {
        for (QWidget* stop : stopsOf[rowWidget]) {
            if (previous) {
                QWidget::setTabOrder(previous, stop);
            }
            previous = stop;
        }
    }
}

void ThreadColumn::readerScrolled(int value) {
    if (adjusting_ || value == appliedValue_) {
        return;
    }
    appliedValue_ = value;
    anchor_ = anchorAt(value);
    layOut();
}

} // namespace corvane
