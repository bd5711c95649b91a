#pragma once

#include "app/state/CoalescedCall.h"
#include "app/ui/rules/RuleEditing.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace corvane {

class RuleGroupCard;
class RuleRowView;

// The clock and timers of a rule editor; none gives the system clock and Qt timers. Tests drive
// the editor's delays with their own.
struct RuleEditorTiming {
    Clock* clock = nullptr;
    RuleScheduler* scheduler = nullptr;
};

// The visual editor of one Smart Folder rule. The host owns the draft: every edit reaches it
// through `onEdit` as the whole new draft with its undo name (none for provisional steps), and
// the host hands each draft it stores back with `setDraft`. Without `onEdit` the editor keeps
// the edits itself. Conditions and groups are dragged with the mouse over the drag model.
class RuleEditorView final : public QWidget, private RuleEditorServices {
    Q_OBJECT
public:
    using EditCallback =
        std::function<void(const RuleDraft& draft, const std::optional<QString>& actionName)>;

    RuleEditorView(RuleDraft draft, RuleEditorContext context, bool isEditing, EditCallback onEdit,
                   QWidget* parent = nullptr, RuleEditorTiming timing = {});
    ~RuleEditorView() override;

    const RuleDraft& draft() const { return draft_; }
    void setDraft(const RuleDraft& draft);
    void setContext(RuleEditorContext context);
    bool isEditing() const { return isEditing_; }
    void setEditing(bool editing);
    void setInsets(RuleInsets insets);

    std::optional<Uuid> openPickerRowId() const override { return openPickerRowId_; }
    void setOpenPickerRowId(const std::optional<Uuid>& id) override;

    // The one path of every edit: the mutation runs once, synchronously, on the host's draft.
    void apply(const std::optional<QString>& actionName, const RuleMutation& mutation);
    // The "And" / "Or" buttons: an empty condition whose picker then opens.
    void insertEmptyCondition(RuleOperator op);
    void commitDrag(const RuleDraft& draft, const QString& actionName);

    RuleDragModel& dragModel() { return *drag_; }
    // The draft as shown: the drag's live copy during a drag, else the host's.
    const RuleDraft& shownDraft() const;
    // Rebuilds the rows at once instead of on the next turn of the event loop.
    void rebuildNow();

    RuleRowView* rowView(const Uuid& id) const;
    RuleGroupCard* groupCard(const Uuid& id) const;
    QWidget* dragPreview() const { return preview_; }
    QLabel* emptyText() const { return emptyText_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // RuleEditorServices
    RuleDragModel& drag() override { return *drag_; }
    RuleScheduler& scheduler() override { return *scheduler_; }
    Clock& clock() override { return *clock_; }
    RuleInsets insets() const override { return insets_; }
    void reportFrame(RuleFrameKind kind, const Uuid& id, QWidget* widget) override;
    void openLabelPicker(const Uuid& rowId) override;

    RuleEditing editing();
    void dragChanged(const RuleDragModel::Change& change);
    void scheduleRebuild();
    void rebuildOnceNoPopupIsOpen();
    void rebuild();
    void buildPreview();
    void placePreview();
    void reportFrames();
    void watch(QWidget* root);
    void clearHover();

    bool gesturePress(QPoint at, Qt::MouseButton button);
    bool gestureMove(QPoint at, Qt::MouseButtons buttons);
    bool gestureRelease(Qt::MouseButton button);
    void gestureCancel();
    void gestureEnded();

    RuleDraft draft_;
    RuleEditorContext context_;
    bool isEditing_;
    EditCallback onEdit_;
    RuleInsets insets_;
    std::optional<Uuid> openPickerRowId_;

    std::unique_ptr<RuleScheduler> ownScheduler_;
    Clock* clock_;
    RuleScheduler* scheduler_;
    std::unique_ptr<RuleDragModel> drag_;

    struct Reporter {
        RuleFrameKind kind;
        Uuid id;
        QPointer<QWidget> widget;
    };
    std::vector<Reporter> reporters_;
    QWidget* content_ = nullptr;
    QWidget* overlay_ = nullptr;
    QWidget* preview_ = nullptr;
    QLabel* emptyText_ = nullptr;
    CoalescedCall rebuildSoon_{this, [this] { rebuildOnceNoPopupIsOpen(); }};
    QPointer<QWidget> awaitedPopup_;
    QObject* popupWatcher_ = nullptr;

    // The gesture: pressed, then active once the pointer moved 3 px.
    bool pressed_ = false;
    bool isDragging_ = false;
    QPoint start_;
};

} // namespace corvane
