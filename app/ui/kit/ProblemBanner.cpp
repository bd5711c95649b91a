#include "app/ui/kit/ProblemBanner.h"

#include "app/state/LaunchStatus.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/MailPalette.h"
#include "app/ui/kit/PaletteFollower.h"
#include "app/ui/kit/ThemeIcon.h"
#include "core/text/UnicodeText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace corvane {
namespace {

// The names a notification's title may carry: its Smart Folders' and their folders', its account's.
QStringList namesIn(const AppNotification& notification, const LaunchStatus& state) {
    QStringList names;
    for (const std::string& id : notification.mappingIds) {
        if (const auto mapping = state.smartFolders().mapping(id)) {
            names.append(QString::fromStdString(mapping->displayName));
            if (mapping->outputPath) {
                const std::filesystem::path folder(*mapping->outputPath);
                names.append(QString::fromStdString(
                    (folder.has_filename() ? folder : folder.parent_path()).filename().string()));
            }
        }
    }
    if (notification.subject.type == NotificationSubject::Type::account) {
        names.append(QString::fromStdString(state.accounts().accountEmail(notification.subject.id)));
    }
    return names;
}

} // namespace

QString ProblemBanner::fixCaption(const NotificationAction& action) {
    const std::string_view title = action.title();
    return QString::fromUtf8(title.data(), qsizetype(title.size()));
}

ProblemBanner::ProblemBanner(AppNotification notification, const LaunchStatus& state, Actions actions,
                             QWidget* parent)
    : QWidget(parent), notification_(std::move(notification)), actions_(std::move(actions)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);

    auto* symbol = new QLabel(this);
    showSymbol(symbol, themeIcon(QStringLiteral("dialog-warning")), QSize(16, 16));
    symbol->setFixedWidth(16);
    row->addWidget(symbol, 0, Qt::AlignVCenter);

    const std::optional<std::string> shownDetail = [&]() -> std::optional<std::string> {
        if (!notification_.detail) {
            return std::nullopt;
        }
        std::string trimmed = unicode::trimWhitespaceAndNewlines(*notification_.detail);
        return trimmed.empty() ? std::nullopt : std::optional<std::string>(std::move(trimmed));
    }();

    auto* texts = new QWidget(this);
    auto* stack = new QVBoxLayout(texts);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    // The title carries names (a Smart Folder's, an account's): two lines at most, the names cut
    // to fit them.
    title_ = new ElidedLabel(texts);
    title_->setFont(mailFont(font(), MailFont::callout, true));
    title_->setMaximumLines(2);
    title_->setNames(namesIn(notification_, state));
    title_->setFullText(QString::fromStdString(notification_.title));
    stack->addWidget(title_);
    if (notification_.isDismissible() && shownDetail) {
        detail_ = new ElidedLabel(texts);
        detail_->setFont(mailFont(font(), MailFont::caption));
        detail_->setMaximumLines(2);
        detail_->setFullText(QString::fromStdString(*shownDetail));
        detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        Design::useSecondaryText(detail_);
        stack->addWidget(detail_);
    }
    texts->setToolTip(shownDetail ? plainToolTip(QString::fromStdString(*shownDetail)) : QString());
    texts->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    row->addWidget(texts, 1);

    if (notification_.action) {
        fix_ = new QPushButton(fixCaption(*notification_.action), this);
        fix_->setToolTip(plainToolTip(fix_->text()));
        fix_->setDefault(true);
        fix_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(fix_, &QPushButton::clicked, this, [this] {
            if (actions_.activate) {
                actions_.activate(notification_);
            }
        });
        row->addWidget(fix_, 0, Qt::AlignVCenter);
        // A second fix ("Choose Folder…" beside "Try Again") activates the entry with it.
        if (const auto alternative = notification_.action->alternative()) {
            alternative_ = new QPushButton(fixCaption(*alternative), this);
            alternative_->setToolTip(plainToolTip(alternative_->text()));
            alternative_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            connect(alternative_, &QPushButton::clicked, this, [this, alternative = *alternative] {
                if (actions_.activate) {
                    AppNotification chosen = notification_;
                    chosen.action = alternative;
                    actions_.activate(chosen);
                }
            });
            row->insertWidget(row->indexOf(fix_), alternative_, 0, Qt::AlignVCenter);
        }
    }
    if (notification_.isDismissible()) {
        dismiss_ = new QToolButton(this);
        dismiss_->setAutoRaise(true);
        dismiss_->setIcon(themeIcon(QStringLiteral("window-close")));
        dismiss_->setIconSize(QSize(12, 12));
        dismiss_->setFixedSize(16, 16);
        dismiss_->setToolTip(QObject::tr("Dismiss"));
        connect(dismiss_, &QToolButton::clicked, this, [this] {
            if (actions_.dismiss) {
                actions_.dismiss(notification_);
            }
        });
        row->addWidget(dismiss_, 0, Qt::AlignVCenter);
    }
    setMinimumHeight(24 + 16);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void ProblemBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, Design::warningFill());
    painter.setPen(QPen(Design::warningStroke(), 1));
    painter.drawPath(shape);
}

} // namespace corvane
