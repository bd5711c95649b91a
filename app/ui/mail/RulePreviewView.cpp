/*
 * Builds a fresh widget tree for each state it is given and shows it as the single page of a
 * stacked layout. showState stores the inputs, has RulePreviewPage::of turn the state into a page,
 * and picks a builder for the message, the loading mark or the list. The builders read inputs_ and
 * page_, so both must be set before one runs. Nothing is updated in place: the old page is taken
 * out and deleted once control is back in the event loop.
 */
#include "app/ui/mail/RulePreviewView.h"

#include "app/ui/kit/Colors.h"
#include "app/ui/kit/ConversationDateText.h"
#include "app/ui/kit/ConversationRow.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/MailPalette.h"
#include "app/ui/kit/MailPlaceholder.h"
#include "app/ui/kit/PaletteFollower.h"
#include "app/ui/kit/ThemeIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvane {
namespace {

// Caps the description of every message, because a failure shows the source's own text, which can
// be any length.
constexpr int failureLines = 4;

// Groups digits by the default locale: 1234 becomes "1,234" in US English. A free function, since
// RulePreviewPage::of takes a plain function pointer.
std::string grouped(std::int64_t number) {
    return QLocale().toString(static_cast<qlonglong>(number)).toStdString();
}

QLabel* secondaryLabel(const QString& text, MailFont style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from reading markup in a caption as formatting.
    label->setTextFormat(Qt::PlainText);
    label->setFont(mailFont(parent->font(), style));
    Design::useSecondaryText(label);
    // Long captions are cut by the column, never widen it.
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// One sample, drawn exactly as a row of the mail list.
class SampleRow final : public QWidget {
public:
    SampleRow(ConversationRow row, QWidget* parent) : QWidget(parent), row_(std::move(row)) {
        setFixedHeight(ConversationRow::height);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setToolTip(row_.toolTip());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect content =
            rect().adjusted(ConversationRow::horizontalPadding, 0, -ConversationRow::horizontalPadding, 0);
        // The date text is worked out at each paint against the current time, so it follows the
        // clock whenever the row is repainted.
        row_.paint(painter, content, palette(), font(),
                   conversationDateText(row_.date, QDateTime::currentDateTime()));
    }

private:
    ConversationRow row_;
};

ConversationRow conversationRow(const RulePreviewPage::Row& sample, std::optional<QColor> accountColour) {
    ConversationRow row;
    row.senders = QString::fromStdString(sample.senders);
    row.subject = QString::fromStdString(sample.subject);
    // Fractions of a second are dropped: 1.9 s after the epoch becomes 1 s. The moment is held in
    // UTC.
    row.date = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(sample.date.time_since_epoch()).count(), Qt::UTC);
    row.messageCount = static_cast<int>(sample.messageCount);
    row.accountColor = accountColour;
    return row;
}

} // namespace

RulePreviewView::RulePreviewView(QWidget* parent) : QWidget(parent), stack_(new QStackedLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
}

QString RulePreviewView::shownCaption() const {
    return page_.rows.empty() ? QString() : inputs_.caption;
}

void RulePreviewView::showState(Inputs inputs) {
    inputs_ = std::move(inputs);
    page_ = RulePreviewPage::of(inputs_.state, inputs_.showsAccounts, &grouped);
    QWidget* next = page_.message ? messageView(*page_.message) : page_.loading ? loadingView() : listView();
    if (current_) {
        stack_->removeWidget(current_);
        // "Try Again" sits inside the page being replaced, and its click can lead back here;
        // deleteLater lets that click finish before the button is destroyed.
        current_->deleteLater();
    }
    current_ = next;
    stack_->addWidget(next);
    stack_->setCurrentWidget(next);
}

QWidget* RulePreviewView::messageView(const RulePreviewPage::Message& message) {
    std::optional<MailPlaceholder::Button> retry;
    if (message.offersRetry) {
        retry = MailPlaceholder::Button{tr("Try Again"), tr("Look for the mail in Gmail again"), [this] {
                                            // Read at the click, not when the button is built, so
                                            // the latest inputs apply; without a retry function
                                            // the click does nothing.
                                            if (inputs_.retry) {
                                                inputs_.retry();
                                            }
                                        }};
    }
    auto* placeholder =
        new MailPlaceholder(QString::fromStdString(message.symbol), QString::fromStdString(message.title),
                            QString::fromStdString(message.description), std::move(retry), this);
    placeholder->limitDescriptionTo(failureLines);
    return placeholder;
}

QWidget* RulePreviewView::loadingView() {
    auto* holder = new QWidget(this);
    auto* layout = new QVBoxLayout(holder);
    auto* progress = new QProgressBar(holder);
    // A minimum and maximum of 0 make Qt show a busy bar, as the loading state carries no
    // progress.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(80, 8);
    layout->addWidget(progress, 0, Qt::AlignCenter);
    return holder;
}

QWidget* RulePreviewView::listView() {
    auto* scroll = new QScrollArea(this);
    // Not a Tab stop of its own: it scrolls to whatever control inside takes the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* captionRow = new QHBoxLayout;
    captionRow->setContentsMargins(8, 8, 8, 8);
    captionRow->setSpacing(6);
    auto* eye = new QLabel(list);
    showSymbol(eye, themeIcon(QStringLiteral("view-reveal")), QSize(14, 14));
    captionRow->addWidget(eye);
    captionRow->addWidget(secondaryLabel(inputs_.caption, MailFont::callout, list), 1);
    layout->addLayout(captionRow);

    for (const auto& sample : page_.rows) {
        std::optional<QColor> colour;
        // The id is there only when accounts are shown; otherwise the row gets no colour. Colours
        // are keyed by the looked-up address, or by the id when no lookup was given.
        if (sample.accountId) {
            colour = accountColor(inputs_.accountEmail ? inputs_.accountEmail(*sample.accountId)
                                                       : *sample.accountId);
        }
        layout->addWidget(new SampleRow(conversationRow(sample, colour), list));
    }
    if (page_.footer) {
        auto* footer = secondaryLabel(QString::fromStdString(*page_.footer), MailFont::caption, list);
        footer->setAlignment(Qt::AlignCenter);
        footer->setContentsMargins(0, 12, 0, 12);
        layout->addWidget(footer);
    }
    // Takes up spare height, so that a few rows stay at the top.
    layout->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

} // namespace corvane
