#pragma once

// moc cannot parse the standard library headers these bring in; it needs none of them.
#ifndef Q_MOC_RUN
#include "app/ui/rules/RuleDragModel.h"
#include "core/model/Records.h"
#include "core/rules/RuleDraft.h"
#endif

#include <QString>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace corvane {

class RuleLabelPicker;

// Horizontal insets of the rule's text; the host sets its own measured ones.
struct RuleInsets {
    double leading = 10;
    double trailing = 10;
    bool operator==(const RuleInsets&) const = default;
};

// What the editor needs from its host.
struct RuleEditorContext {
    // The label list of the rows' label picker; owned by the host. Without one, rows cannot
    // pick labels.
    RuleLabelPicker* picker = nullptr;
    // The stored label a draft label refers to now; none when it no longer exists.
    std::function<std::optional<LabelRecord>(const RuleDraftLabel&)> record;
    bool showsAccounts = false;
    std::function<std::string(const std::string& accountId)> accountEmail;
};

using RuleMutation = std::function<void(RuleDraft&)>;

// Where a view's rectangle goes in the drag model.
enum class RuleFrameKind { Frame, Handle, Surface };

// What the editor view lends its descendants besides the draft: the drag model, the timers and
// the one-shot picker request.
class RuleEditorServices {
public:
    virtual ~RuleEditorServices() = default;

    virtual RuleDragModel& drag() = 0;
    virtual RuleScheduler& scheduler() = 0;
    virtual Clock& clock() = 0;
    virtual RuleInsets insets() const = 0;
    // Keeps the widget's rectangle reported, in the editor's coordinates, under the item id.
    virtual void reportFrame(RuleFrameKind kind, const Uuid& id, QWidget* widget) = 0;
    virtual std::optional<Uuid> openPickerRowId() const = 0;
    virtual void setOpenPickerRowId(const std::optional<Uuid>& id) = 0;
    // Opens the label picker of the row shown now for the item, if there is one; rows are
    // rebuilt with every draft, so deferred openings find the row again.
    virtual void openLabelPicker(const Uuid& rowId) = 0;
};

// The bundle every view of the editor receives, rebuilt with every render.
struct RuleEditing {
    RuleDraft draft; // as shown: the drag model's live copy during a drag
    RuleEditorContext context;
    bool isEditing = false;
    // The one way to edit the rule: runs the mutation once, synchronously, on the host's draft.
    std::function<void(const std::optional<QString>& actionName, const RuleMutation& mutation)> apply;
    bool reportsFrames = true;
    RuleEditorServices* services = nullptr;

    RuleEditing withoutFrameReports() const {
        RuleEditing copy = *this;
        copy.reportsFrames = false;
        return copy;
    }
};

} // namespace corvane
