#include "app/ui/rules/RuleRowView.h"

#include "app/ui/kit/Colors.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/FocusRingButton.h"
#include "app/ui/kit/LabelNames.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/rules/RuleControls.h"
#include "app/ui/rules/RuleDesign.h"
#include "app/ui/rules/RuleDragViews.h"
#include "app/ui/rules/RuleLabelPicker.h"
#include "app/ui/rules/RuleTimeChoices.h"
#include "app/ui/rules/RuleTimeValue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace corvane {

namespace {

using namespace std::chrono_literals;

constexpr auto pickerOpenDelay = 150ms;
constexpr auto emptyRemovalDelay = 50ms;

// An 8 px dot in the label's colour; without one, an outline.
class LabelDot final : public QWidget {
public:
    LabelDot(std::optional<QColor> color, QWidget* parent) : QWidget(parent), color_(color) {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (color_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(*color_);
            painter.drawEllipse(QRectF(rect()));
        } else {
            QColor outline = Design::secondaryText(palette());
            outline.setAlphaF(0.6F * outline.alphaF());
            painter.setPen(QPen(outline, 1));
            painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
    }

private:
    std::optional<QColor> color_;
};

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    Design::useSecondaryText(label);
    return label;
}

std::optional<LabelRecord> recordOf(const RuleDraftLabel& label, const RuleEditorContext& context) {
    return context.record ? context.record(label) : std::nullopt;
}

std::string emailOf(const std::string& accountId, const RuleEditorContext& context) {
    return context.accountEmail ? context.accountEmail(accountId) : accountId;
}

// The one edit a row can make; it captures values, never the row, since rows are rebuilt.
void applyTo(const RuleEditing& editor, const std::optional<QString>& name, const RuleMutation& mutation) {
    if (editor.apply) {
        editor.apply(name, mutation);
    }
}

void removeIfStillEmpty(const RuleEditing& editor, const Uuid& id) {
    applyTo(editor, std::nullopt, [id](RuleDraft& draft) {
        const auto item = draft.item(id);
        if (item && std::holds_alternative<RuleDraftItem::Empty>(item->node)) {
            draft.remove(id);
        }
    });
}

} // namespace

QString compactCount(std::int64_t count) {
    const QLocale locale;
    const auto shortened = [&](double value, const QString& suffix) {
        QString text = locale.toString(value, 'f', value < 10 ? 1 : 0);
        const QString zero = QString(locale.decimalPoint()) + locale.zeroDigit();
        if (text.endsWith(zero)) {
            text.chop(zero.size());
        }
        return text + suffix;
    };
    if (count < 1000) {
        return locale.toString(static_cast<qlonglong>(count));
    }
    if (count < 1'000'000) {
        return shortened(static_cast<double>(count) / 1e3, QStringLiteral("K"));
    }
    return shortened(static_cast<double>(count) / 1e6, QStringLiteral("M"));
}

RuleLabelTitle::RuleLabelTitle(const RuleDraftLabel& label, const RuleEditorContext& context,
                               bool trailingCount, QWidget* parent)
    : QWidget(parent), label_(label), context_(context) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new LabelDot(dotColor(label, context), this));
    // A long label name is cut with "…" (whole in the tooltip), never widening the row.
    name_ = new ElidedLabel(name(label, context), this);
    if (!recordOf(label, context)) {
        QFont struck = name_->font();
        struck.setStrikeOut(true);
        name_->setFont(struck);
    }
    row->addWidget(name_, 1);
    if (trailingCount) {
        row->addSpacing(8);
    }
    count_ = secondaryLabel(QString(), this);
    row->addWidget(count_);
    setToolTip(helpText(label, context));
    if (context.picker) {
        connect(context.picker, &RuleLabelPicker::countsChanged, this, [this] { showCount(); });
        context.picker->requestCounts({{label.accountId, label.labelId}});
    }
    showCount();
}

void RuleLabelTitle::showCount() {
    const auto count =
        context_.picker ? context_.picker->count(label_.accountId, label_.labelId) : std::nullopt;
    count_->setText(count ? compactCount(*count) : QString());
    count_->setVisible(count.has_value());
    setToolTip(helpText(label_, context_));
}

std::optional<QColor> RuleLabelTitle::dotColor(const RuleDraftLabel& label,
                                               const RuleEditorContext& context) {
    if (context.showsAccounts) {
        return accountColor(emailOf(label.accountId, context));
    }
    const auto record = recordOf(label, context);
    const auto hex = record && record->color ? record->color : label.colorHex;
    return hex ? colorFromHex(*hex) : std::nullopt;
}

QString RuleLabelTitle::name(const RuleDraftLabel& label, const RuleEditorContext& context) {
    const auto record = recordOf(label, context);
    return QString::fromStdString(record ? labelDisplayName(*record) : label.name);
}

QString RuleLabelTitle::helpText(const RuleDraftLabel& label, const RuleEditorContext& context) {
    QString text = name(label, context);
    if (context.showsAccounts) {
        text += tr(" in ") + QString::fromStdString(emailOf(label.accountId, context));
    }
    if (!recordOf(label, context)) {
        return text + tr(" (no longer in Gmail)");
    }
    const auto count = context.picker ? context.picker->count(label.accountId, label.labelId) : std::nullopt;
    if (count) {
        text += QStringLiteral(": ") + QLocale().toString(static_cast<qlonglong>(*count)) +
                tr(" conversation") + (*count == 1 ? QString() : QStringLiteral("s")) + tr(" in Gmail");
    }
    return text;
}

RuleRowView::RuleRowView(const RuleDraftItem& item, const RuleEditing& editor, bool isPreview, bool isFlatRow,
                         QWidget* parent)
    : QWidget(parent), item_(item), editor_(editor), isPreview_(isPreview), isFlatRow_(isFlatRow) {
    setFixedHeight(36);
    setAttribute(Qt::WA_Hover);
    if (editor_.isEditing) {
        buildEditable();
        openPickerIfRequested();
    } else {
        buildReadOnly();
    }
}

bool RuleRowView::isGroupTarget() const {
    return !isPreview_ && editor_.services->drag().groupTarget() == item_.id;
}

bool RuleRowView::showsHover() const {
    return !isPreview_ && isHovered_ && !editor_.services->drag().dragging();
}

void RuleRowView::buildReadOnly() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    if (const auto* labelNode = label()) {
        row->addWidget(new RuleLabelTitle(*labelNode, editor_.context, true, this), 1);
    } else if (const auto* range = std::get_if<RuleTimeRange>(&item_.node)) {
        auto* symbol = secondaryLabel(QStringLiteral("▦"), this);
        symbol->setFixedWidth(8);
        row->addWidget(symbol);
        auto* sentence = new QLabel(ruleTime::timeRangeSummary(*range), this);
        sentence->setTextFormat(Qt::PlainText);
        row->addWidget(sentence);
        row->addStretch(1);
    } else {
        row->addStretch(1);
    }
}

void RuleRowView::buildEditable() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 4, 0);
    row->setSpacing(4);
    const bool isDate = std::holds_alternative<RuleTimeRange>(item_.node);

    kindMenu_ = new RuleMenuButton(QString(), this);
    kindMenu_->setObjectName("ruleKindMenu");
    kindMenu_->setIcon(isDate ? dateSymbol() : labelSymbol());
    kindMenu_->setSecondary(true);
    kindMenu_->setFixedWidth(28);
    kindMenu_->setAccessibleName(isDate ? tr("Date received") : tr("Label"));
    kindMenu_->setToolTip(
        isDate ? tr("Matches mail by the date it was received. Click to match a label instead.")
               : tr("Matches mail with a Gmail label. Click to match by date instead."));
    auto* kinds = new QMenu(kindMenu_);
    connect(kinds->addAction(labelSymbol(), tr("Label")), &QAction::triggered, this,
            [this] { chooseLabelKind(); });
    connect(kinds->addAction(dateSymbol(), tr("Date Received")), &QAction::triggered, this,
            [this] { chooseDateKind(); });
    kindMenu_->setMenu(kinds);
    row->addWidget(kindMenu_);

    if (const auto* range = std::get_if<RuleTimeRange>(&item_.node)) {
        const RuleEditing editor = editor_;
        const Uuid id = item_.id;
        time_ = new RuleTimeValue(
            *range,
            [editor, id](const RuleTimeRange& next) {
                applyTo(editor, tr("Change Date Range"),
                        [id, next](RuleDraft& draft) { draft.setNode(next, id); });
            },
            editor_.services->clock(), this);
        row->addWidget(time_);
    } else if (!item_.isGroup()) {
        labelButton_ = new FocusRingButton(this);
        labelButton_->setFlat(true);
        labelButton_->setCursor(Qt::ArrowCursor);
        auto* content = new QHBoxLayout(labelButton_);
        content->setContentsMargins(2, 0, 12, 0);
        content->setSpacing(6);
        if (const auto* labelNode = label()) {
            content->addWidget(new RuleLabelTitle(*labelNode, editor_.context, false, labelButton_));
            labelButton_->setToolTip(tr("Choose another label"));
        } else {
            content->addWidget(secondaryLabel(tr("Choose a label"), labelButton_));
            labelButton_->setToolTip(tr("Choose the label to match"));
        }
        auto* chevron = secondaryLabel(QStringLiteral("⌄"), labelButton_);
        content->addWidget(chevron);
        // As wide as its title wants, narrower when the row is: the title is cut, not the row. A
        // count that arrives later widens the title through the button's layout.
        labelButton_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        connect(labelButton_, &QPushButton::clicked, this, [this] { openPicker(); });
        row->addWidget(labelButton_);
    }

    stretch_ = new QWidget(this);
    stretch_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    stretch_->setMinimumWidth(0);
    row->addWidget(stretch_, 1);
    if (editor_.reportsFrames) {
        editor_.services->reportFrame(RuleFrameKind::Surface, item_.id, stretch_);
    }

    if (isGroupTarget()) {
        const bool rootIsOr = editor_.draft.root.op == RuleOperator::Or;
        badge_ = new QLabel(QStringLiteral("+ ") + (rootIsOr ? tr("All of") : tr("Any of")), this);
        QFont font = badge_->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setWeight(QFont::DemiBold);
        badge_->setFont(font);
        QColor fill = Design::accent(palette());
        fill.setAlphaF(0.14F);
        badge_->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border-radius: 9px; padding: 2px 7px; }")
                .arg(Design::accent(palette()).name(), fill.name(QColor::HexArgb)));
        row->addWidget(badge_);
        return;
    }
    auto* trailing = new QWidget(this);
    trailing->setFixedWidth(52);
    auto* controls = new QHBoxLayout(trailing);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(2);
    controls->addStretch(1);
    const RuleEditing editor = editor_;
    const Uuid id = item_.id;
    remove_ = new RuleRemoveButton(
        tr("Remove this condition"),
        [editor, id] {
            applyTo(editor, tr("Remove Condition"), [id](RuleDraft& draft) { draft.remove(id); });
        },
        trailing);
    QSizePolicy keep = remove_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    remove_->setSizePolicy(keep);
    remove_->setVisible(showsHover());
    controls->addWidget(remove_);
    handle_ = new RuleDragHandle(item_.id, editor_, isPreview_, tr("Drag to move this condition"), trailing);
    controls->addWidget(handle_);
    row->addWidget(trailing);
}

void RuleRowView::openPickerIfRequested() {
    if (isPreview_ || editor_.services->openPickerRowId() != item_.id) {
        return;
    }
    editor_.services->setOpenPickerRowId(std::nullopt);
    if (!std::holds_alternative<RuleDraftItem::Empty>(item_.node)) {
        return;
    }
    RuleEditorServices* services = editor_.services;
    const Uuid id = item_.id;
    services->scheduler().schedule(pickerOpenDelay, [services, id] { services->openLabelPicker(id); });
}

void RuleRowView::chooseLabelKind() {
    if (!std::holds_alternative<RuleTimeRange>(item_.node)) {
        return;
    }
    const Uuid id = item_.id;
    applyTo(editor_, std::nullopt, [id](RuleDraft& draft) { draft.setNode(RuleDraftItem::Empty{}, id); });
    RuleEditorServices* services = editor_.services;
    services->scheduler().schedule(pickerOpenDelay, [services, id] { services->openLabelPicker(id); });
}

void RuleRowView::chooseDateKind() {
    if (std::holds_alternative<RuleTimeRange>(item_.node)) {
        return;
    }
    const Uuid id = item_.id;
    applyTo(editor_, tr("Change Condition"), [id](RuleDraft& draft) {
        draft.setNode(RuleTimeRange{RuleTimeRange::LastDays{ruleTime::switchedDayCount}}, id);
    });
}

void RuleRowView::openPicker() {
    RuleLabelPicker* picker = editor_.context.picker;
    if (!labelButton_ || !picker || isPreview_) {
        return;
    }
    RuleEditorServices* services = editor_.services;
    const RuleEditing editor = editor_;
    const Uuid id = item_.id;
    const bool hadLabel = label() != nullptr;
    picker->open(
        labelButton_, label() ? std::optional(*label()) : std::nullopt,
        [editor, id, hadLabel](const LabelRecord& record) {
            RuleDraftLabel chosen(record.accountId, record.labelId, labelDisplayName(record), record.color);
            applyTo(editor, hadLabel ? tr("Change Label") : tr("Add Condition"),
                    [id, chosen](RuleDraft& draft) { draft.setNode(chosen, id); });
        },
        [editor, id, services] {
            // An empty condition whose picker closed without a pick goes away.
            services->scheduler().schedule(emptyRemovalDelay,
                                           [editor, id] { removeIfStillEmpty(editor, id); });
        });
}

void RuleRowView::setHovered(bool hovered) {
    isHovered_ = hovered;
    if (remove_) {
        remove_->setVisible(showsHover());
    }
    if (handle_) {
        handle_->setRowHovered(hovered);
    }
    update();
}

void RuleRowView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void RuleRowView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

void RuleRowView::paintEvent(QPaintEvent*) {
    if (!editor_.isEditing) {
        return;
    }
    QPainter painter(this);
    if (isGroupTarget()) {
        QColor fill = Design::accent(palette());
        fill.setAlphaF(0.1F);
        painter.fillRect(rect(), fill);
        if (isFlatRow_) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Design::accent(palette()), 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
        }
    } else if (showsHover()) {
        painter.fillRect(rect(), Design::tertiaryFill(palette()));
    }
}

} // namespace corvane
