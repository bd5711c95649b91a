#include "app/ui/mail/RulePreviewView.h"

#include "app/ui/mail/ConversationListModel.h"
#include "app/ui/mail/ConversationRowDelegate.h"
#include "app/ui/mail/MailPalette.h"
#include "app/ui/mail/MailPlaceholder.h"
#include "app/ui/shell/ThemeIcon.h"

#include <QAbstractListModel>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Sample rows, drawn like the mail list's rows.
class SampleRowsModel final : public QAbstractListModel {
public:
    SampleRowsModel(std::vector<ConversationRow> rows, QObject* parent)
        : QAbstractListModel(parent), rows_(std::move(rows)) {}

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(rows_.size())) {
            return {};
        }
        if (role == ConversationListModel::RowRole) {
            return QVariant::fromValue(rows_[std::size_t(index.row())]);
        }
        if (role == Qt::ToolTipRole) {
            return rows_[std::size_t(index.row())].toolTip();
        }
        return {};
    }

private:
    std::vector<ConversationRow> rows_;
};

QString joinedSenders(const std::vector<std::string>& senders) {
    QStringList names;
    for (const auto& sender : senders) {
        names.append(QString::fromStdString(sender));
    }
    return names.isEmpty() ? QStringLiteral("(no sender)") : names.join(QStringLiteral(", "));
}

QLabel* secondaryLabel(const QString& text, MailFont style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(mailFont(parent->font(), style));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(parent->palette()));
    label->setPalette(palette);
    return label;
}

} // namespace

RulePreviewView::RulePreviewView(std::function<void()> retry, AccountColor accountColor, QWidget* parent)
    : QWidget(parent), retry_(std::move(retry)), accountColor_(std::move(accountColor)),
      stack_(new QStackedLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
}

QString RulePreviewView::footerText(const RulePreview& preview, const QLocale& locale) {
    return QStringLiteral("The %1 newest of %2%3")
        .arg(locale.toString(qlonglong(preview.samples.size())),
             preview.isEstimate ? QStringLiteral("about ") : QString(),
             locale.toString(qlonglong(preview.totalConversations)));
}

QString RulePreviewView::shownFooter() const {
    return footer_ ? footer_->text() : QString();
}

int RulePreviewView::sampleRows() const {
    return samples_ ? samples_->model()->rowCount() : 0;
}

void RulePreviewView::replace(QWidget* content) {
    if (current_) {
        stack_->removeWidget(current_);
        current_->deleteLater();
    }
    current_ = content;
    stack_->addWidget(content);
    stack_->setCurrentWidget(content);
}

void RulePreviewView::show(const RulePreviewState& state, const QString& caption, bool showsAccounts) {
    footer_ = nullptr;
    samples_ = nullptr;
    const MailPlaceholder::Button tryAgain{QStringLiteral("Try Again"),
                                           QStringLiteral("Look for the mail in Gmail again"), [this] {
                                               if (retry_) {
                                                   retry_();
                                               }
                                           }};
    auto placeholder = [&](const QString& icon, const QString& title, const QString& description,
                           std::optional<MailPlaceholder::Button> button = std::nullopt) {
        shownTitle_ = title;
        replace(new MailPlaceholder(icon, title, description, std::move(button), this));
    };
    switch (state.kind) {
    case RulePreviewState::Kind::noRule:
        placeholder(QStringLiteral("tag"), QStringLiteral("No Labels"),
                    QStringLiteral("Add a label to the filters to see the mail they find."));
        return;
    case RulePreviewState::Kind::loading: {
        shownTitle_.clear();
        auto* holder = new QWidget(this);
        auto* layout = new QVBoxLayout(holder);
        auto* progress = new QProgressBar(holder);
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(120);
        layout->addWidget(progress, 0, Qt::AlignCenter);
        replace(holder);
        return;
    }
    case RulePreviewState::Kind::failed: {
        // Four lines of the message at most.
        QString message = QString::fromStdString(state.message);
        placeholder(QStringLiteral("dialog-warning"), QStringLiteral("Can’t Look in Gmail"), message,
                    tryAgain);
        return;
    }
    case RulePreviewState::Kind::loaded:
        break;
    }
    const RulePreview& preview = state.preview;
    if (preview.totalConversations == 0) {
        placeholder(
            QStringLiteral("mail-inbox"), QStringLiteral("No Matching Mail"),
            QStringLiteral(
                "Nothing in Gmail matches these filters yet. Mail that matches later will be added."));
        return;
    }
    if (preview.samples.empty()) {
        placeholder(QStringLiteral("mail-inbox"), QStringLiteral("No Conversations to Show"),
                    QStringLiteral("Gmail found matching conversations but none of them could be read."),
                    tryAgain);
        return;
    }

    shownTitle_ = caption;
    auto* list = new QWidget(this);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* captionRow = new QWidget(list);
    auto* captionLayout = new QHBoxLayout(captionRow);
    captionLayout->setContentsMargins(8, 8, 8, 8);
    captionLayout->setSpacing(6);
    auto* eye = new QLabel(captionRow);
    eye->setPixmap(themeIcon(QStringLiteral("view-reveal")).pixmap(14, 14));
    captionLayout->addWidget(eye);
    captionLayout->addWidget(secondaryLabel(caption, MailFont::callout, captionRow), 1);
    layout->addWidget(captionRow);

    std::vector<ConversationRow> rows;
    for (const auto& sample : preview.samples) {
        ConversationRow row;
        row.senders = joinedSenders(sample.senders);
        row.subject =
            sample.subject.empty() ? QStringLiteral("(no subject)") : QString::fromStdString(sample.subject);
        row.date = QDateTime::fromSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::seconds>(sample.latestDate.time_since_epoch()).count(),
            Qt::UTC);
        row.messageCount = int(sample.messageCount);
        if (showsAccounts && accountColor_) {
            row.accountColor = accountColor_(sample.accountId);
        }
        rows.push_back(std::move(row));
    }
    samples_ = new QListView(list);
    samples_->setModel(new SampleRowsModel(std::move(rows), samples_));
    samples_->setItemDelegate(new ConversationRowDelegate(samples_, {}, false));
    samples_->setSelectionMode(QAbstractItemView::NoSelection);
    samples_->setFrameShape(QFrame::NoFrame);
    samples_->setUniformItemSizes(true);
    samples_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    samples_->viewport()->setAutoFillBackground(false);
    layout->addWidget(samples_, 1);
    if (std::int64_t(preview.samples.size()) < preview.totalConversations) {
        footer_ = secondaryLabel(footerText(preview, QLocale()), MailFont::caption, list);
        footer_->setAlignment(Qt::AlignCenter);
        footer_->setContentsMargins(0, 12, 0, 12);
        layout->addWidget(footer_);
    }
    replace(list);
}

} // namespace corvane
