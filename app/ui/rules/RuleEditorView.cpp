#include "app/ui/rules/RuleEditorView.h"

#include "app/ui/kit/Design.h"
#include "app/ui/kit/TabChain.h"
#include "app/ui/rules/QtRuleScheduler.h"
#include "app/ui/rules/RuleControls.h"
#include "app/ui/rules/RuleDesign.h"
#include "app/ui/rules/RuleGroupCard.h"
#include "app/ui/rules/RuleRootViews.h"
#include "app/ui/rules/RuleRowView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace corvane {

namespace {

constexpr double dragThreshold = 3;

// While a gesture runs: any popup that opens anywhere takes the pointer from it.
class PopupWatcher final : public QObject {
public:
    PopupWatcher(QObject* parent, std::function<void()> opened)
        : QObject(parent), opened_(std::move(opened)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && widget && widget->windowType() == Qt::Popup) {
            opened_();
        }
        return false;
    }

private:
    std::function<void()> opened_;
};

// Calls back once, when the popup it watches hides or goes.
class PopupCloseWatcher final : public QObject {
public:
    PopupCloseWatcher(QWidget* popup, std::function<void()> closed)
        : QObject(popup), closed_(std::move(closed)) {
        popup->installEventFilter(this);
        connect(popup, &QObject::destroyed, this, [this] { close(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            close();
        }
        return false;
    }

private:
    void close() {
        if (closed_) {
            std::exchange(closed_, {})();
            deleteLater();
        }
    }

    std::function<void()> closed_;
};

RulePoint rulePoint(QPoint point) {
    return {static_cast<double>(point.x()), static_cast<double>(point.y())};
}

} // namespace

RuleEditorView::RuleEditorView(RuleDraft draft, RuleEditorContext context, bool isEditing,
                               EditCallback onEdit, QWidget* parent, RuleEditorTiming timing)
    : QWidget(parent), draft_(std::move(draft)), context_(std::move(context)), isEditing_(isEditing),
      onEdit_(std::move(onEdit)) {
    if (!timing.scheduler) {
        ownScheduler_ = std::make_unique<QtRuleScheduler>(this);
    }
    clock_ = timing.clock ? timing.clock : &SystemClock::shared();
    scheduler_ = timing.scheduler ? timing.scheduler : ownScheduler_.get();
    drag_ = std::make_unique<RuleDragModel>(*clock_, *scheduler_);
    drag_->setObserver([this](const RuleDragModel::Change& change) { dragChanged(change); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addStretch(1);
    overlay_ = new QWidget(this);
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    rebuild();
}

RuleEditorView::~RuleEditorView() {
    // The rows refer to the drag model: they go before it does.
    delete overlay_;
    delete content_;
}

void RuleEditorView::setDraft(const RuleDraft& draft) {
    if (draft == draft_) {
        return;
    }
    draft_ = draft;
    drag_->pruneFrames(allItemIds(draft_));
    scheduleRebuild();
}

void RuleEditorView::setContext(RuleEditorContext context) {
    context_ = std::move(context);
    scheduleRebuild();
}

void RuleEditorView::setEditing(bool editing) {
    if (editing == isEditing_) {
        return;
    }
    isEditing_ = editing;
    if (!editing) {
        drag_->cancelIfDragging();
        gestureCancel();
    }
    scheduleRebuild();
}

void RuleEditorView::setInsets(RuleInsets insets) {
    insets_ = insets;
    scheduleRebuild();
}

void RuleEditorView::setOpenPickerRowId(const std::optional<Uuid>& id) {
    if (openPickerRowId_ == id) {
        return;
    }
    openPickerRowId_ = id;
    if (id) {
        scheduleRebuild();
    }
}

void RuleEditorView::apply(const std::optional<QString>& actionName, const RuleMutation& mutation) {
    // Always the host's draft, never the drag's live copy.
    RuleDraft edited = draft_;
    mutation(edited);
    if (onEdit_) {
        onEdit_(edited, actionName);
    } else {
        setDraft(edited);
    }
}

void RuleEditorView::insertEmptyCondition(RuleOperator op) {
    std::optional<Uuid> added;
    apply(std::nullopt, [&](RuleDraft& draft) { added = draft.add(RuleDraftItem::Empty{}, op); });
    setOpenPickerRowId(added);
}

void RuleEditorView::commitDrag(const RuleDraft& draft, const QString& actionName) {
    if (onEdit_) {
        onEdit_(draft, actionName);
    } else {
        setDraft(draft);
    }
    drag_->reset();
}

const RuleDraft& RuleEditorView::shownDraft() const {
    return drag_->working() ? *drag_->working() : draft_;
}

RuleEditing RuleEditorView::editing() {
    RuleEditing editing;
    editing.draft = shownDraft();
    editing.context = context_;
    editing.isEditing = isEditing_;
    editing.apply = [view = QPointer(this)](const std::optional<QString>& name,
                                            const RuleMutation& mutation) {
        if (view) {
            view->apply(name, mutation);
        }
    };
    editing.reportsFrames = true;
    editing.services = this;
    return editing;
}

void RuleEditorView::reportFrame(RuleFrameKind kind, const Uuid& id, QWidget* widget) {
    reporters_.push_back({kind, id, widget});
}

void RuleEditorView::reportFrames() {
    for (const auto& reporter : reporters_) {
        if (!reporter.widget) {
            continue;
        }
        const QPoint origin = reporter.widget->mapTo(this, QPoint(0, 0));
        const RuleRect rect{static_cast<double>(origin.x()), static_cast<double>(origin.y()),
                            static_cast<double>(reporter.widget->width()),
                            static_cast<double>(reporter.widget->height())};
        switch (reporter.kind) {
        case RuleFrameKind::Frame:
            drag_->frames[reporter.id] = rect;
            break;
        case RuleFrameKind::Handle:
            drag_->handles[reporter.id] = rect;
            break;
        case RuleFrameKind::Surface:
            drag_->surfaces[reporter.id] = rect;
            break;
        }
    }
    if (content_) {
        drag_->containerHeightChanged(content_->height());
    }
}

void RuleEditorView::openLabelPicker(const Uuid& rowId) {
    if (RuleRowView* row = rowView(rowId)) {
        row->openPicker();
    }
}

void RuleEditorView::dragChanged(const RuleDragModel::Change& change) {
    if (change.fields & RuleDragModel::Dragging) {
        if (drag_->dragging()) {
            setCursor(Qt::ClosedHandCursor);
        } else {
            unsetCursor();
        }
    }
    if (change.fields & RuleDragModel::LockedMinHeight && content_) {
        content_->setMinimumHeight(static_cast<int>(std::ceil(drag_->lockedMinHeight().value_or(0))));
    }
    if (change.fields & (RuleDragModel::Dragging | RuleDragModel::Working | RuleDragModel::GroupTarget)) {
        scheduleRebuild();
    } else if (change.fields & RuleDragModel::Location) {
        placePreview();
    }
}

void RuleEditorView::scheduleRebuild() {
    // Never while a row's own handler runs: the rows are replaced.
    rebuildSoon_.request();
}

void RuleEditorView::rebuildOnceNoPopupIsOpen() {
    // Never under an open menu or picker: the user is choosing from it, and the button that opened
    // it may still be inside the click that did.
    if (QWidget* popup = QApplication::activePopupWidget(); popup && popup->isVisible()) {
        if (awaitedPopup_ != popup) {
            awaitedPopup_ = popup;
            new PopupCloseWatcher(popup, [self = QPointer<RuleEditorView>(this)] {
                if (self) {
                    self->awaitedPopup_ = nullptr;
                    self->rebuildSoon_.request();
                }
            });
        }
        return;
    }
    rebuild();
}

void RuleEditorView::rebuildNow() {
    rebuild();
}

void RuleEditorView::rebuild() {
    reporters_.clear();
    delete content_;
    emptyText_ = nullptr;
    content_ = new QWidget(this);
    const RuleEditing editor = editing();
    const RuleDraft& shown = editor.draft;

    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    if (!draft_.root.items.empty()) {
        auto* rule = new QVBoxLayout();
        rule->setSpacing(6);
        const bool showsHeader =
            shown.root.items.size() > 1 || std::any_of(shown.root.items.begin(), shown.root.items.end(),
                                                       [](const auto& item) { return item.isGroup(); });
        if (showsHeader) {
            rule->addWidget(new RuleRootHeader(
                shown.root.op, isEditing_,
                [apply = editor.apply](RuleOperator op) {
                    apply(tr("Change Operator"), [op](RuleDraft& draft) { draft.setOperator(op); });
                },
                insets_, content_));
        }
        rule->addWidget(new RuleRootContent(shown.root, editor, insets_, content_));
        stack->addLayout(rule);
    } else {
        emptyText_ =
            new QLabel(isEditing_ ? tr("Add a condition with And or Or to choose the mail this folder holds.")
                                  : tr("No conditions, so no mail is chosen."),
                       content_);
        emptyText_->setWordWrap(true);
        emptyText_->setContentsMargins(static_cast<int>(insets_.leading), 0,
                                       static_cast<int>(insets_.trailing), 0);
        Design::useSecondaryText(emptyText_);
        stack->addWidget(emptyText_);
    }
    if (isEditing_) {
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(8);
        buttons->setContentsMargins(static_cast<int>(std::max(insets_.leading - 10, 0.0)), 2, 0, 0);
        buttons->addWidget(new RuleAddButton(
            tr("And"), tr("Add a condition that must also match"),
            [this] { insertEmptyCondition(RuleOperator::And); }, content_));
        buttons->addWidget(new RuleAddButton(
            tr("Or"), tr("Add a condition that can match instead"),
            [this] { insertEmptyCondition(RuleOperator::Or); }, content_));
        buttons->addStretch(1);
        stack->addLayout(buttons);
    }
    content_->setMinimumHeight(static_cast<int>(std::ceil(drag_->lockedMinHeight().value_or(0))));
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, content_);
    keepTabStopsInPlace(this, content_);
    content_->show();
    watch(content_);
    layout()->activate();
    buildPreview();
    reportFrames();
}

void RuleEditorView::buildPreview() {
    delete preview_;
    preview_ = nullptr;
    overlay_->setGeometry(rect());
    overlay_->raise();
    const auto& dragging = drag_->dragging();
    if (!dragging) {
        return;
    }
    const auto item = shownDraft().item(*dragging);
    if (!item) {
        return;
    }
    const RuleEditing copy = editing().withoutFrameReports();
    if (item->isGroup()) {
        preview_ = new RuleGroupCard(*item, copy, true, overlay_);
    } else {
        auto* card = new RuleCard(overlay_);
        card->setLifted(true);
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new RuleRowView(*item, copy, true, false, card));
        preview_ = card;
    }
    auto* shadow = new QGraphicsDropShadowEffect(preview_);
    shadow->setColor(QColor(0, 0, 0, 56));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 5);
    preview_->setGraphicsEffect(shadow);
    placePreview();
}

void RuleEditorView::placePreview() {
    if (!preview_ || !drag_->dragging()) {
        return;
    }
    RuleSize size = drag_->draggedSize();
    if (size.width == 0 && size.height == 0) {
        const auto frame = drag_->frames.find(*drag_->dragging());
        size = frame == drag_->frames.end() ? RuleSize{} : frame->second.size();
    }
    if (size.width <= 0 || size.height <= 0) {
        preview_->hide();
        return;
    }
    const RulePoint location = drag_->location();
    const RuleSize grab = drag_->grabOffset();
    preview_->setGeometry(static_cast<int>(std::lround(location.x - grab.width)),
                          static_cast<int>(std::lround(location.y - grab.height)),
                          static_cast<int>(std::lround(size.width)),
                          static_cast<int>(std::lround(size.height)));
    preview_->show();
}

void RuleEditorView::watch(QWidget* root) {
    root->installEventFilter(this);
    for (QWidget* child : root->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
}

void RuleEditorView::clearHover() {
    if (!content_) {
        return;
    }
    for (RuleRowView* row : content_->findChildren<RuleRowView*>()) {
        row->setHovered(false);
    }
    for (RuleGroupCard* card : content_->findChildren<RuleGroupCard*>()) {
        card->setHovered(false);
    }
}

RuleRowView* RuleEditorView::rowView(const Uuid& id) const {
    if (!content_) {
        return nullptr;
    }
    for (RuleRowView* row : content_->findChildren<RuleRowView*>()) {
        if (row->itemId() == id) {
            return row;
        }
    }
    return nullptr;
}

RuleGroupCard* RuleEditorView::groupCard(const Uuid& id) const {
    if (!content_) {
        return nullptr;
    }
    for (RuleGroupCard* card : content_->findChildren<RuleGroupCard*>()) {
        if (card->itemId() == id) {
            return card;
        }
    }
    return nullptr;
}

bool RuleEditorView::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) {
        return false;
    }
    if (widget->isWindow()) {
        // A menu or popup opening takes the pointer: hovers end, a gesture is cut short.
        if (event->type() == QEvent::Show) {
            clearHover();
            gestureCancel();
        }
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        return gesturePress(widget->mapTo(this, mouse->position().toPoint()), mouse->button());
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        return gestureMove(widget->mapTo(this, mouse->position().toPoint()), mouse->buttons());
    }
    case QEvent::MouseButtonRelease:
        return gestureRelease(static_cast<QMouseEvent*>(event)->button());
    default:
        return false;
    }
}

void RuleEditorView::mousePressEvent(QMouseEvent* event) {
    gesturePress(event->position().toPoint(), event->button());
}

void RuleEditorView::mouseMoveEvent(QMouseEvent* event) {
    gestureMove(event->position().toPoint(), event->buttons());
}

void RuleEditorView::mouseReleaseEvent(QMouseEvent* event) {
    gestureRelease(event->button());
}

void RuleEditorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    overlay_->setGeometry(rect());
    reportFrames();
}

void RuleEditorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reportFrames();
}

void RuleEditorView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        gestureCancel();
    }
}

bool RuleEditorView::gesturePress(QPoint at, Qt::MouseButton button) {
    if (button != Qt::LeftButton) {
        return false;
    }
    pressed_ = true;
    isDragging_ = false;
    start_ = at;
    if (!popupWatcher_) {
        popupWatcher_ = new PopupWatcher(this, [this] {
            clearHover();
            gestureCancel();
        });
    }
    QCoreApplication::instance()->installEventFilter(popupWatcher_);
    return false;
}

bool RuleEditorView::gestureMove(QPoint at, Qt::MouseButtons buttons) {
    if (!pressed_ || !(buttons & Qt::LeftButton)) {
        return false;
    }
    if (!isDragging_) {
        const QPoint moved = at - start_;
        if (std::hypot(moved.x(), moved.y()) < dragThreshold) {
            return false;
        }
        isDragging_ = true;
    }
    if (!isEditing_) {
        return false;
    }
    const bool wasDragging = drag_->dragging().has_value();
    if (!wasDragging) {
        reportFrames();
    }
    drag_->dragChanged(draft_, rulePoint(at), rulePoint(start_));
    if (!drag_->dragging()) {
        return false;
    }
    if (!wasDragging) {
        // The pointer belongs to the drag until the release, wherever it goes.
        grabMouse(Qt::ClosedHandCursor);
    }
    return true;
}

bool RuleEditorView::gestureRelease(Qt::MouseButton button) {
    if (button != Qt::LeftButton || !pressed_) {
        return false;
    }
    const bool wasDragging = drag_->dragging().has_value();
    if (isDragging_) {
        const auto edit = isEditing_ ? drag_->commit() : std::nullopt;
        if (edit) {
            commitDrag(edit->draft, QString::fromStdString(edit->actionName));
        } else {
            drag_->cancelIfDragging();
        }
    }
    gestureEnded();
    return wasDragging;
}

void RuleEditorView::gestureCancel() {
    if (!pressed_) {
        return;
    }
    gestureEnded();
}

void RuleEditorView::gestureEnded() {
    pressed_ = false;
    if (popupWatcher_) {
        QCoreApplication::instance()->removeEventFilter(popupWatcher_);
    }
    if (QWidget::mouseGrabber() == this) {
        releaseMouse();
    }
    if (std::exchange(isDragging_, false)) {
        // A gesture that ended without its release handler (a popup, a lost window) is cleared here.
        scheduler_->schedule(std::chrono::milliseconds(0), [view = QPointer(this)] {
            if (view) {
                view->drag_->cancelIfDragging();
            }
        });
    }
}

} // namespace corvane
