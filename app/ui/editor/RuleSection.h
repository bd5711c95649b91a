#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
#include <QUndoGroup>

namespace corvane {

class RuleEditorView;
class SmartFolderEditorModel;

// The rule: the visual rule editor over the model's draft, or, for a stored rule that does not
// parse, the rule as text with "Start Again with Its Labels" while editing.
class RuleSection final : public QWidget {
    Q_OBJECT
public:
    RuleSection(SmartFolderEditorModel& model, QUndoGroup* undo, QWidget* parent = nullptr);

    void sync();
    void refreshContext();

    RuleEditorView* editor() const { return editor_; }
    QWidget* incompleteView() const { return incomplete_; }
    QPushButton* startAgainButton() const { return startAgain_; }

private:
    SmartFolderEditorModel& model_;
    QPointer<QUndoGroup> undo_;
    RuleEditorView* editor_;
    QWidget* incomplete_;
    QLabel* ruleText_;
    QPushButton* startAgain_;
};

} // namespace corvane
