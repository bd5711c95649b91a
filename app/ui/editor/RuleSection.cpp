#include "app/ui/editor/RuleSection.h"

#include "app/ui/editor/EditorWidgets.h"
#include "app/ui/editor/SmartFolderEditorModel.h"
#include "app/ui/kit/PaletteFollower.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/rules/RuleEditorView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUndoGroup>
#include <QVBoxLayout>

namespace corvane {

RuleSection::RuleSection(SmartFolderEditorModel& model, QUndoGroup* undo, QWidget* parent)
    : QWidget(parent), model_(model), undo_(undo) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    editor_ = new RuleEditorView(
        model_.boundDraft(), model_.ruleEditorContext(), model_.isEditing(),
        [this](const RuleDraft& draft, const std::optional<QString>& name) {
            model_.applyRuleEdit(draft, name, undo_);
        },
        this);
    layout->addWidget(editor_);

    incomplete_ = new QWidget(this);
    auto* stack = new QVBoxLayout(incomplete_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto* warningRow = new QHBoxLayout;
    warningRow->setSpacing(6);
    auto* symbol = new QLabel(incomplete_);
    showSymbol(
        symbol,
        themeIcon(QStringLiteral("dialog-warning"), style()->standardIcon(QStyle::SP_MessageBoxWarning)),
        QSize(16, 16));
    warningRow->addWidget(symbol);
    warningRow->addWidget(new QLabel(tr("This rule isn’t complete, so it matches no mail."), incomplete_), 1);
    stack->addLayout(warningRow);
    ruleText_ = EditorWidgets::valueLabel(incomplete_);
    ruleText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ruleText_->setWordWrap(true);
    ruleText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(ruleText_);
    startAgain_ = new QPushButton(tr("Start Again with Its Labels"), incomplete_);
    startAgain_->setObjectName("ruleStartAgainButton");
    startAgain_->setToolTip(tr("Replace the rule with its labels, any of which can match"));
    stack->addWidget(startAgain_, 0, Qt::AlignLeft);
    layout->addWidget(incomplete_);

    connect(startAgain_, &QPushButton::clicked, this, [this] { model_.startAgainWithLabels(); });
    sync();
}

void RuleSection::refreshContext() {
    editor_->setContext(model_.ruleEditorContext());
}

void RuleSection::sync() {
    const bool hasDraft = model_.draft().has_value();
    editor_->setVisible(hasDraft);
    incomplete_->setVisible(!hasDraft);
    if (hasDraft && !(editor_->draft() == *model_.draft())) {
        editor_->setDraft(*model_.draft());
    }
    if (editor_->isEditing() != model_.isEditing()) {
        editor_->setEditing(model_.isEditing());
    }
    if (!hasDraft) {
        QStringList texts;
        for (const auto& token : model_.form().tokens) {
            texts << QString::fromStdString(token.display);
        }
        const QString whole = texts.join(' ');
        // At most three lines, shortened in the middle; the tooltip keeps the whole rule.
        const QString shown =
            whole.size() > 240 ? whole.left(119) + QStringLiteral(" … ") + whole.right(118) : whole;
        EditorWidgets::setText(ruleText_, shown);
        ruleText_->setToolTip(whole);
        startAgain_->setVisible(model_.isEditing());
    }
}

} // namespace corvane
