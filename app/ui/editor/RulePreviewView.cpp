#include "app/ui/editor/RulePreviewView.h"

#include "app/ui/kit/Colors.h"
#include "app/ui/shell/ThemeIcon.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

// The editor's own preview types; the mail column has a preview view of its own under the same names.
namespace corvane::editor {
namespace {

std::string grouped(std::int64_t number) {
    return QLocale().toString(static_cast<qlonglong>(number)).toStdString();
}

QLabel* plain(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // Long senders and subjects are cut by the column, never widen it.
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

RulePreviewView::RulePreviewView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scroll_);
}

void RulePreviewView::showState(Inputs inputs) {
    inputs_ = std::move(inputs);
    page_ = RulePreviewPage::of(inputs_.state, inputs_.showsAccounts, &grouped);
    delete scroll_->takeWidget();
    if (page_.message) {
        scroll_->setWidget(messageView(*page_.message));
    } else if (page_.loading) {
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        auto* progress = new QProgressBar(holder);
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(80, 8);
        layout->addWidget(progress, 0, Qt::AlignCenter);
        scroll_->setWidget(holder);
    } else {
        scroll_->setWidget(listView());
    }
}

QWidget* RulePreviewView::messageView(const RulePreviewPage::Message& message) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->addStretch(1);
    auto* symbol = new QLabel(holder);
    symbol->setPixmap(themeIcon(QString::fromStdString(message.symbol),
                                style()->standardIcon(QStyle::SP_MessageBoxInformation))
                          .pixmap(40, 40));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title = plain(QString::fromStdString(message.title), holder);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto* description = plain(QString::fromStdString(message.description), holder);
    description->setForegroundRole(QPalette::PlaceholderText);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    description->setMaximumHeight(description->fontMetrics().lineSpacing() * 4 + 2);
    layout->addWidget(description);
    if (message.offersRetry) {
        auto* retry = new QPushButton(tr("Try Again"), holder);
        retry->setToolTip(tr("Look for the mail in Gmail again"));
        connect(retry, &QPushButton::clicked, this, [this] {
            if (inputs_.retry) {
                inputs_.retry();
            }
        });
        layout->addWidget(retry, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    return holder;
}

QWidget* RulePreviewView::listView() {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* captionRow = new QHBoxLayout;
    captionRow->setContentsMargins(8, 8, 8, 8);
    auto* eye = new QLabel(holder);
    eye->setPixmap(
        themeIcon(QStringLiteral("view-visible"), style()->standardIcon(QStyle::SP_FileDialogContentsView))
            .pixmap(16, 16));
    captionRow->addWidget(eye);
    auto* caption = plain(inputs_.caption, holder);
    caption->setForegroundRole(QPalette::PlaceholderText);
    captionRow->addWidget(caption, 1);
    layout->addLayout(captionRow);
    for (const auto& row : page_.rows) {
        auto* line = new QWidget(holder);
        line->setMinimumHeight(54);
        auto* rowLayout = new QHBoxLayout(line);
        rowLayout->setContentsMargins(8, 6, 8, 6);
        if (row.accountId) {
            auto* mark = new QLabel(line);
            mark->setFixedSize(4, 36);
            mark->setAutoFillBackground(true);
            QPalette palette = mark->palette();
            palette.setColor(
                QPalette::Window,
                accountColor(inputs_.accountEmail ? inputs_.accountEmail(*row.accountId) : *row.accountId));
            mark->setPalette(palette);
            rowLayout->addWidget(mark);
        }
        auto* texts = new QVBoxLayout;
        auto* senders = plain(QString::fromStdString(row.senders), line);
        QFont bold = senders->font();
        bold.setBold(true);
        senders->setFont(bold);
        texts->addWidget(senders);
        texts->addWidget(plain(QString::fromStdString(row.subject), line));
        rowLayout->addLayout(texts, 1);
        const auto date = QDateTime::fromSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::seconds>(row.date.time_since_epoch()).count());
        QString right = QLocale().toString(date.date(), QLocale::ShortFormat);
        if (row.messageCount > 1) {
            right += QStringLiteral("  ") + QLocale().toString(static_cast<qlonglong>(row.messageCount));
        }
        auto* when = new QLabel(right, line);
        when->setForegroundRole(QPalette::PlaceholderText);
        rowLayout->addWidget(when, 0, Qt::AlignTop);
        layout->addWidget(line);
    }
    if (page_.footer) {
        auto* footer = plain(QString::fromStdString(*page_.footer), holder);
        footer->setForegroundRole(QPalette::PlaceholderText);
        footer->setAlignment(Qt::AlignHCenter);
        footer->setContentsMargins(0, 12, 0, 12);
        layout->addWidget(footer);
    }
    layout->addStretch(1);
    return holder;
}

} // namespace corvane::editor
