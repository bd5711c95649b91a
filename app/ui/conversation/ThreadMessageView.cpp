#include "app/ui/conversation/ThreadMessageView.h"

#include "app/platform/DesktopOpener.h"
#include "app/state/Conversation.h"
#include "app/state/LaunchStatus.h"
#include "app/state/WorkerPool.h"
#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/MessageLinks.h"
#include "app/ui/conversation/page/MessageFilePaths.h"
#include "app/ui/conversation/page/MessagePage.h"
#include "app/ui/conversation/page/MessageViewText.h"
#include "app/ui/conversation/ThreadGmailMessages.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/ThemeIcon.h"
#include "core/tree/OutputFolderAccess.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDateTime>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {
namespace {

constexpr int sidePadding = 24;

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setSecondary(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Design::secondaryText(palette));
    label->setPalette(palette);
}

QPixmap avatar(const QString& name, const std::optional<std::string>& email, int size) {
    const std::string coloured = email && !email->empty()
                                     ? QString::fromStdString(*email).toLower().toStdString()
                                     : name.toLower().toStdString();
    const QColor colour = QColor::fromHsvF(static_cast<float>(accountHue(coloured)), 0.62f, 0.72f);
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, size);
    gradient.setColorAt(0, colour.lighter(115));
    gradient.setColorAt(1, colour);
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(0, 0, size, size));
    QFont font = painter.font();
    font.setPixelSize(static_cast<int>(size * 0.38));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, senderInitials(name));
    return pixmap;
}

// Made outside the coroutine: g++ 12 mishandles lambdas with captures inside one.
std::function<MessageFileLoad()> fileRead(std::string folder, std::optional<Bytes> bookmark,
                                          std::string relativePath) {
    return [=] { return MessageFileLoad::load(folder, bookmark, relativePath); };
}

} // namespace

QString senderInitials(const QString& name) {
    QString initials;
    for (const QString& piece : name.split(QRegularExpression("[ .@]"), Qt::SkipEmptyParts)) {
        if (initials.size() >= 2) {
            break;
        }
        if (piece.at(0).isLetter()) {
            initials += piece.at(0).toUpper();
        }
    }
    return initials.isEmpty() ? QStringLiteral("?") : initials;
}

ThreadMessageView::ThreadMessageView(Services services, MessageRecord message, MappingRecord mapping,
                                     QWidget* parent)
    : QWidget(parent), services_(services), message_(std::move(message)), mapping_(std::move(mapping)),
      layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    LaunchStatus& status = services_.launchStatus;
    connect(&status, &LaunchStatus::summariesByMappingChanged, this, &ThreadMessageView::refreshTaskKey);
    connect(&status, &LaunchStatus::writingFilesMappingIdsChanged, this, &ThreadMessageView::refreshTaskKey);
    connect(&status, &LaunchStatus::outputFolderAccessNeededMappingIdsChanged, this,
            &ThreadMessageView::refreshTaskKey);
    connect(&status, &LaunchStatus::databaseChanged, this, &ThreadMessageView::refreshTaskKey);
    connect(&services_.gmail, &ThreadGmailMessages::originalChanged, this, [this](const QString& id) {
        if (id.toStdString() == message_.messageId && expanded_ && mode_ == ThreadViewMode::original) {
            rebuildBody();
        }
    });
    connect(&services_.gmail, &ThreadGmailMessages::messageFetched, this, [this](const QString& id) {
        if (id.toStdString() == message_.messageId && expanded_) {
            rebuild();
        }
    });
    rebuild();
    refreshTaskKey();
}

ThreadMessageView::~ThreadMessageView() = default;

void ThreadMessageView::setMapping(MappingRecord mapping) {
    if (mapping == mapping_) {
        return;
    }
    mapping_ = std::move(mapping);
    refreshTaskKey();
}

void ThreadMessageView::setMode(ThreadViewMode mode) {
    if (mode == mode_) {
        return;
    }
    mode_ = mode;
    startGmailTasks();
    if (expanded_) {
        rebuildBody();
    }
}

void ThreadMessageView::setExpanded(bool expanded) {
    if (expanded == expanded_) {
        return;
    }
    expanded_ = expanded;
    startGmailTasks();
    rebuild();
}

std::optional<std::string> ThreadMessageView::summary() const {
    const auto& summaries = services_.launchStatus.summariesByMapping();
    const auto forMapping = summaries.find(mapping_.id);
    if (forMapping == summaries.end()) {
        return std::nullopt;
    }
    return Conversation::summaryText(message_, forMapping->second);
}

std::vector<std::string> ThreadMessageView::propertyValues(const std::string& key) const {
    if (load_.state != MessageFileLoad::State::loaded) {
        return {};
    }
    for (const auto& property : load_.document->properties) {
        if (property.key == key) {
            return property.values;
        }
    }
    return {};
}

std::string ThreadMessageView::taskKey() const {
    const LaunchStatus& status = services_.launchStatus;
    const std::optional<std::string> path = status.messageFilePath(message_, mapping_);
    return mapping_.id + "|" + message_.messageId + "|" + path.value_or("-") + "|" +
           mapping_.outputPath.value_or("-") + "|" + mapping_.messageFormat + "|" + summary().value_or("") +
           "|" + (status.writingFilesMappingIds().contains(mapping_.id) ? "writing" : "") + "|" +
           (status.outputFolderAccessNeededMappingIds().contains(mapping_.id) ? "locked" : "");
}

QString ThreadMessageView::dateText() const {
    if (!message_.internalDate) {
        return {};
    }
    const QDateTime date = QDateTime::fromSecsSinceEpoch(*message_.internalDate);
    const QLocale locale;
    const QString day = date.date().year() == QDate::currentDate().year()
                            ? locale.toString(date, "ddd d MMM")
                            : locale.toString(date, "d MMM yyyy");
    return day + ", " + locale.toString(date.time(), QLocale::ShortFormat);
}

QString ThreadMessageView::dateHelp() const {
    if (!message_.internalDate) {
        return {};
    }
    const QDateTime date = QDateTime::fromSecsSinceEpoch(*message_.internalDate);
    const QLocale locale;
    return locale.toString(date.date(), QLocale::LongFormat) + " " +
           locale.toString(date.time(), QLocale::ShortFormat);
}

std::vector<std::string> ThreadMessageView::shownAttachments() const {
    std::optional<std::set<std::string>> inlineKeys;
    if (const auto fetched = services_.gmail.messages().find(message_.messageId);
        fetched != services_.gmail.messages().end()) {
        inlineKeys.emplace();
        for (const GmailMessagePart& part : fetched->second.attachmentParts()) {
            if (part.isInlineImage()) {
                const std::int64_t size = part.body && part.body->size ? *part.body->size : 0;
                inlineKeys->insert(
                    QString::fromStdString(part.mimeType.value_or("")).toLower().toStdString() + "|" +
                    std::to_string(size));
            }
        }
    }
    const std::string text = load_.document ? load_.document->text : std::string();
    return corvane::shownAttachments(propertyValues("attachments"), inlineKeys, text);
}

QStringList ThreadMessageView::openableAttachmentPaths() const {
    QStringList paths;
    for (const std::string& entry : propertyValues("attachments")) {
        if (const auto path = savedAttachmentPath(entry)) {
            paths.append(fromStd(*path));
        }
    }
    return paths;
}

void ThreadMessageView::withOutputFolder(
    const std::function<void(const std::filesystem::path&)>& action) const {
    if (!mapping_.outputPath) {
        return;
    }
    const OutputFolderAccess access =
        OutputFolderAccess::open(*mapping_.outputPath, mapping_.outputPathBookmark);
    action(access.url().lexically_normal());
    if (access.hasSecurityScope()) {
        access.stopAccessing();
    }
}

void ThreadMessageView::openLink(const QUrl& url) {
    const MessageLinkAction action = messageLinkAction(url, openableAttachmentPaths());
    switch (action.kind) {
    case MessageLinkAction::Kind::openOutside:
        services_.opener.openUrl(url);
        break;
    case MessageLinkAction::Kind::openAttachment:
        withOutputFolder([&](const std::filesystem::path& folder) {
            openAttachment(services_.opener, folder, action.relativePath);
        });
        break;
    case MessageLinkAction::Kind::ignore:
        break;
    }
}

void ThreadMessageView::refreshTaskKey() {
    const std::string key = taskKey();
    if (key == currentTaskKey_) {
        return;
    }
    currentTaskKey_ = key;
    if (expanded_) {
        rebuildHeader();
    }
    startFileLoad();
}

void ThreadMessageView::startFileLoad() {
    const std::uint64_t generation = ++loadGeneration_;
    if (!mapping_.outputPath) {
        applyLoad(MessageFileLoad::of(MessageFileLoad::State::noFolder));
        return;
    }
    const std::optional<std::string> path = services_.launchStatus.messageFilePath(message_, mapping_);
    if (!path) {
        applyLoad(MessageFileLoad::of(
            services_.launchStatus.outputFolderAccessNeededMappingIds().contains(mapping_.id)
                ? MessageFileLoad::State::needsAccess
                : MessageFileLoad::State::notWritten));
        return;
    }
    QPointer<ThreadMessageView> self(this);
    [](QPointer<ThreadMessageView> view, WorkerPool& workers, std::uint64_t generation, std::string folder,
       std::optional<Bytes> bookmark, std::string relativePath) -> QCoro::Task<> {
        MessageFileLoad result =
            co_await workers.run(fileRead(std::move(folder), std::move(bookmark), std::move(relativePath)));
        // A newer key started another read meanwhile: this one is stale.
        if (view && view->loadGeneration_ == generation) {
            view->applyLoad(std::move(result));
        }
    }(self, services_.launchStatus.workers(), generation, *mapping_.outputPath, mapping_.outputPathBookmark,
                                                                *path);
}

void ThreadMessageView::applyLoad(MessageFileLoad load) {
    const bool changed = !(load == load_);
    load_ = std::move(load);
    if (changed) {
        rebuild();
    }
    Q_EMIT loadChanged();
}

void ThreadMessageView::startGmailTasks() {
    if (!expanded_) {
        return;
    }
    // The prefetch lets the attachment chips leave out exactly the message's inline images.
    [](QPointer<ThreadGmailMessages> gmail, MessageRecord message) -> QCoro::Task<> {
        if (!gmail) {
            co_return;
        }
        try {
            co_await gmail->fullMessage(message);
        } catch (...) {
        }
    }(&services_.gmail, message_);
    if (mode_ == ThreadViewMode::original) {
        services_.gmail.loadOriginal(message_, false);
    }
}

void ThreadMessageView::rebuild() {
    rebuildHeader();
    rebuildBody();
}

bool ThreadMessageView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            Q_EMIT toggleRequested();
            return true;
        }
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            headerHovered_ = event->type() == QEvent::Enter;
            header_->setAutoFillBackground(headerHovered_ && !expanded_);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ThreadMessageView::rebuildHeader() {
    delete header_;
    header_ = new QWidget(this);
    header_->installEventFilter(this);
    header_->setCursor(Qt::PointingHandCursor);
    header_->setToolTip(expanded_ ? tr("Click to fold this message") : tr("Click to open this message"));
    header_->setAccessibleDescription(expanded_ ? tr("Folds the message") : tr("Opens the message"));
    QPalette palette = header_->palette();
    QColor hover = palette.color(QPalette::Mid);
    hover.setAlphaF(0.25f);
    palette.setColor(QPalette::Window, hover);
    header_->setPalette(palette);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(sidePadding, expanded_ ? 16 : 12, sidePadding, expanded_ ? 14 : 12);
    row->setSpacing(12);
    const QString name = fromStd(senderDisplayName(message_));
    auto* picture = new QLabel(header_);
    const int size = expanded_ ? 36 : 28;
    picture->setPixmap(avatar(name, message_.fromEmail, size));
    picture->setFixedWidth(expanded_ ? size : 36);
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    row->addWidget(picture, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(8);
    auto* nameLabel = plainLabel(name, header_);
    QFont bold = nameLabel->font();
    bold.setWeight(QFont::DemiBold);
    nameLabel->setFont(bold);
    nameLine->addWidget(nameLabel);
    nameLine->addStretch(1);
    auto* date = plainLabel(dateText(), header_);
    date->setToolTip(dateHelp());
    setSecondary(date);
    nameLine->addWidget(date);
    if (expanded_) {
        auto* more = new QToolButton(header_);
        more->setIcon(
            symbolicIcon(QIcon::fromTheme("view-more-symbolic", QIcon::fromTheme("open-menu-symbolic"))));
        more->setText(QStringLiteral("…"));
        more->setAutoRaise(true);
        more->setPopupMode(QToolButton::InstantPopup);
        more->setAccessibleName(tr("More"));
        more->setToolTip(tr("Open this message’s file, show it in the file manager, or copy its path"));
        auto* menu = new QMenu(more);
        const bool loaded = load_.state == MessageFileLoad::State::loaded;
        const std::string relative = loaded ? load_.document->relativePath : std::string();
        QAction* open = menu->addAction(tr("Open File"), this, [this, relative] {
            withOutputFolder([&](const std::filesystem::path& folder) {
                if (const auto file = messageFileURL(relative, folder)) {
                    services_.opener.openFile(fromStd(file->string()));
                }
            });
        });
        open->setEnabled(loaded);
        QAction* reveal = menu->addAction(tr("Show File in File Manager"), this, [this, relative] {
            withOutputFolder([&](const std::filesystem::path& folder) {
                if (const auto file = messageFileURL(relative, folder)) {
                    services_.opener.revealFile(fromStd(file->string()));
                }
            });
        });
        reveal->setEnabled(loaded);
        menu->addSeparator();
        QAction* copy = menu->addAction(tr("Copy Relative Path"), this, [this] {
            if (const auto path = services_.launchStatus.messageFilePath(message_, mapping_)) {
                QApplication::clipboard()->setText(fromStd(*path));
            }
        });
        copy->setEnabled(services_.launchStatus.messageFilePath(message_, mapping_).has_value());
        more->setMenu(menu);
        nameLine->addWidget(more);
    }
    column->addLayout(nameLine);
    if (expanded_) {
        if (message_.fromEmail && !message_.fromEmail->empty() && fromStd(*message_.fromEmail) != name) {
            auto* address = plainLabel(fromStd(*message_.fromEmail), header_);
            address->setTextInteractionFlags(Qt::TextSelectableByMouse);
            setSecondary(address);
            column->addWidget(address);
        }
        const auto to = propertyValues("to");
        const auto cc = propertyValues("cc");
        const std::string recipients = recipientsText(to, cc);
        if (!recipients.empty()) {
            auto* line = plainLabel(fromStd(recipients), header_);
            line->setToolTip(fromStd(recipientsHelp(to, cc)));
            line->setWordWrap(true);
            setSecondary(line);
            column->addWidget(line);
        }
    } else {
        std::string preview = " ";
        if (const auto text = summary()) {
            preview = *text;
        } else if (load_.state == MessageFileLoad::State::loaded) {
            preview = previewText(*load_.document);
        }
        auto* line = plainLabel(QString(), header_);
        line->setText(line->fontMetrics().elidedText(fromStd(preview), Qt::ElideRight, 620));
        setSecondary(line);
        column->addWidget(line);
    }
    row->addLayout(column, 1);
    layout_->insertWidget(0, header_);
}

QWidget* ThreadMessageView::makeStatusLine(const QString& title, const QString& help) {
    auto* label = plainLabel(title, this);
    label->setToolTip(help);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(24, 24, 24, 24);
    setSecondary(label);
    return label;
}

QWidget* ThreadMessageView::makeOriginalBody() {
    const auto original = services_.gmail.original(message_.messageId);
    using State = ThreadGmailMessages::Original::State;
    if (!original || original->state == State::loading) {
        auto* busy = new QProgressBar(this);
        busy->setRange(0, 0);
        busy->setMaximumWidth(120);
        busy->setTextVisible(false);
        busy->setToolTip(tr("Getting the email from Gmail"));
        auto* box = new QWidget(this);
        box->setMinimumHeight(80);
        auto* layout = new QHBoxLayout(box);
        layout->addWidget(busy, 0, Qt::AlignCenter);
        return box;
    }
    if (original->state == State::failed) {
        auto* box = new QWidget(this);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(8);
        auto* title = plainLabel(tr("Can’t get the email from Gmail"), box);
        setSecondary(title);
        auto* description = plainLabel(fromStd(original->text).split('\n').mid(0, 3).join('\n'), box);
        description->setWordWrap(true);
        description->setAlignment(Qt::AlignCenter);
        QFont small = description->font();
        if (small.pointSizeF() > 0) {
            small.setPointSizeF(small.pointSizeF() * 0.85);
        } else {
            small.setPixelSize(std::max(9, small.pixelSize() * 85 / 100));
        }
        description->setFont(small);
        setSecondary(description);
        auto* retry = new QPushButton(tr("Try Again"), box);
        retry->setToolTip(tr("Ask Gmail for the email again"));
        connect(retry, &QPushButton::clicked, this, [this] { services_.gmail.loadOriginal(message_, true); });
        layout->addWidget(title, 0, Qt::AlignCenter);
        layout->addWidget(description, 0, Qt::AlignCenter);
        layout->addWidget(retry, 0, Qt::AlignCenter);
        return box;
    }
    if (!originalWeb_) {
        originalWeb_ = new FittingMessageWebView(services_.web, FittingMessageWebView::Sizing::fitting, this);
        originalWeb_->setTransparent(false);
        connect(originalWeb_, &FittingMessageWebView::linkActivated, this, &ThreadMessageView::openLink);
    }
    originalWeb_->setPage(withPageColorsForMessageHTML(original->text, pageColors(palette())),
                          QUrl(fromStd(messagePageRoot())));
    return originalWeb_;
}

void ThreadMessageView::rebuildBody() {
    // The web views stay for the view's life, so their pages and heights survive a fold.
    if (bodyWeb_) {
        bodyWeb_->setParent(this);
        bodyWeb_->hide();
    }
    if (originalWeb_) {
        originalWeb_->setParent(this);
        originalWeb_->hide();
    }
    delete details_;
    details_ = nullptr;
    if (!expanded_) {
        return;
    }
    details_ = new QWidget(this);
    auto* column = new QVBoxLayout(details_);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(12);
    if (const auto text = summary()) {
        auto* box = plainLabel(QStringLiteral("✦  ") + fromStd(*text), details_);
        box->setWordWrap(true);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->setToolTip(tr("Summary"));
        box->setContentsMargins(12, 10, 12, 10);
        box->setAutoFillBackground(true);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::AlternateBase));
        box->setPalette(palette);
        auto* padded = new QHBoxLayout;
        padded->setContentsMargins(sidePadding, 0, sidePadding, 0);
        padded->addWidget(box);
        column->addLayout(padded);
    }
    const std::vector<std::string> attachments = shownAttachments();
    if (!attachments.empty()) {
        auto* chips = new QHBoxLayout;
        chips->setContentsMargins(sidePadding, 0, sidePadding, 0);
        chips->setSpacing(4);
        for (const std::string& entry : attachments) {
            const QString name = fromStd(attachmentName(attachmentPath(entry)));
            auto* chip = new QToolButton(details_);
            chip->setIcon(symbolicIcon(
                QIcon::fromTheme("mail-attachment-symbolic", QIcon::fromTheme("mail-attachment"))));
            chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            chip->setText(chip->fontMetrics().elidedText(name, Qt::ElideMiddle, 190));
            chip->setMaximumWidth(220);
            if (const auto saved = savedAttachmentPath(entry)) {
                chip->setToolTip(tr("Open ") + name);
                connect(chip, &QToolButton::clicked, this, [this, path = fromStd(*saved)] {
                    withOutputFolder([&](const std::filesystem::path& folder) {
                        openAttachment(services_.opener, folder, path);
                    });
                });
            } else {
                chip->setToolTip(name + tr(" wasn’t saved: this Smart Folder doesn’t save attachments"));
                chip->setEnabled(false);
            }
            chips->addWidget(chip);
        }
        chips->addStretch(1);
        column->addLayout(chips);
    }
    QWidget* body = nullptr;
    using State = MessageFileLoad::State;
    if (mode_ == ThreadViewMode::original) {
        body = makeOriginalBody();
    } else {
        switch (load_.state) {
        case State::loading: {
            body = new QWidget(details_);
            body->setFixedHeight(80);
            break;
        }
        case State::noFolder:
            body =
                makeStatusLine(tr("No folder"),
                               tr("Choose a folder for this Smart Folder to see the files Corvane writes."));
            break;
        case State::notWritten: {
            auto* busy = new QProgressBar(details_);
            busy->setRange(0, 0);
            busy->setMaximumWidth(120);
            busy->setTextVisible(false);
            busy->setToolTip(tr("Writing this email’s file"));
            body = new QWidget(details_);
            body->setMinimumHeight(80);
            (new QHBoxLayout(body))->addWidget(busy, 0, Qt::AlignCenter);
            break;
        }
        case State::needsAccess:
            body =
                makeStatusLine(tr("No access to the folder"),
                               tr("Corvane needs access to this Smart Folder’s folder to show its files."));
            break;
        case State::missing:
            body = makeStatusLine(tr("File not found"), tr("This email’s file isn’t in the folder."));
            break;
        case State::unreadable:
            body = makeStatusLine(tr("Can’t read the file"), fromStd(load_.failure));
            break;
        case State::loaded: {
            const MessageFileDocument& document = *load_.document;
            if (mode_ == ThreadViewMode::raw) {
                auto* raw = plainLabel(fromStd(document.text), details_);
                QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
                mono.setPixelSize(11);
                raw->setFont(mono);
                raw->setWordWrap(true);
                raw->setTextInteractionFlags(Qt::TextSelectableByMouse);
                raw->setContentsMargins(12, 12, 12, 12);
                raw->setAutoFillBackground(true);
                QPalette palette = raw->palette();
                palette.setColor(QPalette::Window, palette.color(QPalette::AlternateBase));
                raw->setPalette(palette);
                body = raw;
                break;
            }
            if (!bodyWeb_) {
                bodyWeb_ =
                    new FittingMessageWebView(services_.web, FittingMessageWebView::Sizing::fitting, this);
                connect(bodyWeb_, &FittingMessageWebView::linkActivated, this, &ThreadMessageView::openLink);
            }
            std::string page = document.page;
            if (!document.isHTML) {
                if (const std::size_t head = page.find("</head>"); head != std::string::npos) {
                    page.insert(head, "<style>body { padding: 0 24px 4px !important; }</style>");
                }
            }
            page = document.isHTML ? withPageColorsForMessageHTML(page, pageColors(palette()))
                                   : withPageColorsForOwnPage(page, pageColors(palette()));
            bodyWeb_->setTransparent(!document.isHTML);
            bodyWeb_->setPage(page, QUrl(fromStd(messagePageBaseURL(document.relativePath))));
            body = bodyWeb_;
            break;
        }
        }
    }
    auto* padded = new QHBoxLayout;
    const bool fullWidth =
        body == bodyWeb_ && load_.document && !load_.document->isHTML && mode_ == ThreadViewMode::rendered;
    padded->setContentsMargins(fullWidth ? 0 : sidePadding, 0, fullWidth ? 0 : sidePadding, 0);
    body->setParent(details_);
    body->show();
    padded->addWidget(body);
    column->addLayout(padded);
    layout_->addWidget(details_);
}

} // namespace corvane
