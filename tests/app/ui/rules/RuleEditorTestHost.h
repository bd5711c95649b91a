#pragma once

#include "app/ui/rules/MenuLabelPicker.h"
#include "app/ui/rules/RuleEditorView.h"
#include "tests/app/ui/rules/ManualScheduler.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace corvane::testing {

// A small stand-in for the Smart Folder editor: it keeps the draft, ignores edits that change
// nothing (as the real host does) and records each edit with its undo name.
class RuleEditorTestHost {
public:
    struct Edit {
        RuleDraft draft;
        std::optional<QString> name;
    };

    explicit RuleEditorTestHost(RuleDraft draft, bool isEditing = true) : draft(std::move(draft)) {
        labels = {
            LabelRecord{"acc", "INBOX", "INBOX", "system", std::nullopt},
            LabelRecord{"acc", "Label_1", "Receipts", "user", "#2da44e"},
            LabelRecord{"acc", "Label_2", "Travel", "user", "#d4a72c"},
            LabelRecord{"acc", "Label_3", "Work", "user", "#8250df"},
        };
        picker = std::make_unique<MenuLabelPicker>(labels);
        window.resize(460, 420);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(16, 16, 16, 16);
        view = new RuleEditorView(
            this->draft, context(), isEditing,
            [this](const RuleDraft& next, const std::optional<QString>& name) {
                if (next == this->draft) {
                    return;
                }
                this->draft = next;
                edits.push_back({next, name});
                view->setDraft(next);
            },
            &window, RuleEditorTiming{&clock, &scheduler});
        layout->addWidget(view);
        window.show();
        settle();
    }

    RuleEditorContext context() {
        RuleEditorContext context;
        context.picker = picker.get();
        context.record = [this](const RuleDraftLabel& label) -> std::optional<LabelRecord> {
            for (const auto& record : labels) {
                if (label.refers(record)) {
                    return record;
                }
            }
            return std::nullopt;
        };
        context.accountEmail = [](const std::string& accountId) { return accountId + "@example.com"; };
        return context;
    }

    // Lets queued rebuilds run and the editor's timers fire.
    void settle(Clock::Duration duration = std::chrono::milliseconds(0)) {
        QApplication::processEvents();
        scheduler.advance(duration);
        QApplication::processEvents();
    }

    static void mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
    void press(QWidget* widget, QPoint at) { mouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton); }
    // Moves within the editor, in its coordinates, with the button held.
    void moveTo(QPoint at) {
        mouse(view, QEvent::MouseMove, at, Qt::LeftButton);
        settle();
    }
    void release(QPoint at) {
        mouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
        settle();
    }

    ManualClock clock;
    ManualScheduler scheduler{clock};
    std::vector<LabelRecord> labels;
    std::unique_ptr<MenuLabelPicker> picker;
    RuleDraft draft;
    std::vector<Edit> edits;
    QWidget window;
    RuleEditorView* view = nullptr;
};

} // namespace corvane::testing
