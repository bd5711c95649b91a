/*
 * Shows one message of a conversation: a header that folds it and, when it is open, its details
 * and one body, which is the written file as a page, the file's raw text or the email as fetched
 * from Gmail. Signals from the model and the shared Gmail loader lead to rebuildHeader and
 * rebuildBody, which delete the small widgets and build them again from the current state. The web
 * views and the raw text view are costly, so they are made once and hidden while not in use. With
 * web views on demand, a placeholder of a guessed height holds the page's place until allowWebView
 * grants one. Raw documents are built on a worker, and a generation number tells whether a result
 * is still wanted.
 */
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
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/PaletteFollower.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/mail/AttachmentChip.h"
#include "app/ui/mail/FlowLayout.h"
#include "core/tree/OutputFolderAccess.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QDateTime>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {
namespace {

// Header, details and body share this side margin, so their edges line up. The height guess takes
// it off the width twice.
constexpr int sidePadding = 24;

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// QLabel by default guesses whether a text is rich text. Names, summaries and errors come from
// outside, so any markup in them must show as plain characters.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setSecondary(QLabel* label) {
    Design::useSecondaryText(label);
}

// `widget` fills `role` with its palette's `from` colour, again after each palette change.
void useRoleColor(QWidget* widget, QPalette::ColorRole role, QPalette::ColorRole from) {
    followPalette(widget, [widget, role, from] {
        // The colour is read from the parent, because the widget's own palette already holds what
        // an earlier run of this function put there.
        const QPalette inherited =
            widget->parentWidget() ? widget->parentWidget()->palette() : QApplication::palette(widget);
        QPalette palette = widget->palette();
        palette.setColor(role, inherited.color(from));
        widget->setPalette(palette);
    });
}

// The hue comes from the lower-cased address, or from the name when there is none, so a sender
// keeps one colour however the address is capitalised or the name is written.
QPixmap avatar(const QString& name, const std::optional<std::string>& email, int size) {
    const std::string coloured = email && !email->empty()
                                     ? QString::fromStdString(*email).toLower().toStdString()
                                     : name.toLower().toStdString();
    const QColor colour = QColor::fromHsvF(static_cast<float>(accountHue(coloured)), 0.62f, 0.72f);
    const qreal ratio = qApp->devicePixelRatio();
    // The pixmap has device pixels while the painter works in logical ones: size 36 at a ratio of
    // 2 makes a 72 by 72 pixmap that is still drawn as 36 by 36.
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
    // The letters scale with the circle and the fraction is dropped: 36 gives 13 px and 28 gives
    // 10 px.
    font.setPixelSize(static_cast<int>(size * 0.38));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, senderInitials(name));
    return pixmap;
}

// The file's text as a plain-text document for a text view, made on a worker and handed to the
// GUI thread. A line longer than a screenful is broken into pieces: the view lays out one line
// at a time, and a line of megabytes would stall it.
std::function<QTextDocument*()> rawDocumentBuild(std::string text, QThread* target) {
    return [text = std::move(text), target] {
        constexpr qsizetype longestLine = 8192;
        const QString whole = QString::fromStdString(text);
        QString broken;
        // Leaves room for one added break per full piece, so appending does not have to move
        // megabytes of text again.
        broken.reserve(whole.size() + whole.size() / longestLine + 1);
        qsizetype run = 0;
        for (qsizetype index = 0; index < whole.size(); ++index) {
            const QChar c = whole.at(index);
            // A break goes in only when another character follows on the same line, and never
            // inside a surrogate pair. A line of 20,000 plain characters becomes pieces of 8192,
            // 8192 and 3616, while one of exactly 8192 stays as it is.
            if (run >= longestLine && c != u'\n' && !c.isLowSurrogate()) {
                broken += u'\n';
                run = 0;
            }
            broken += c;
            run = c == u'\n' ? 0 : run + 1;
        }
        auto* document = new QTextDocument;
        // No layout yet: the text view adds its own on the GUI thread and lays out lazily.
        document->setPlainText(broken);
        document->setUndoRedoEnabled(false);
        // A QObject can be moved away only by the thread it lives in, so the worker must do this
        // itself, after its last change to the document.
        document->moveToThread(target);
        return document;
    };
}

// Text wrapped onto at most two lines, the rest cut with "…"; the whole in the tooltip. It is one
// line tall or two, as its text needs at its width: a layout never gives it more.
class TwoLineLabel final : public QLabel {
public:
    // The label ignores its text's width, so a long list of recipients can't widen the window. The
    // layout asks for a height at the width it grants.
    TwoLineLabel(QString text, const QString& help, QWidget* parent)
        : QLabel(parent), full_(std::move(text)) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setToolTip(plainToolTip(help));
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // Two lines never show more than this; the layout below never sees a whole huge list.
        if (full_.size() > 4000) {
            full_.truncate(4000);
        }
        setText(full_);
    }

    bool hasHeightForWidth() const override { return true; }
    // The margins come off the width before the text is fitted and go back onto the height, so the
    // answer is one or two line spacings plus the margins.
    int heightForWidth(int width) const override {
        const int margins = contentsMargins().top() + contentsMargins().bottom();
        return fitted(width - contentsMargins().left() - contentsMargins().right()).lines *
                   fontMetrics().lineSpacing() +
               margins;
    }
    QSize sizeHint() const override { return {0, heightForWidth(width())}; }
    QSize minimumSizeHint() const override {
        // One line is enough as a minimum, since the height for a given width decides between one
        // and two.
        return {0, fontMetrics().lineSpacing() + contentsMargins().top() + contentsMargins().bottom()};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const int width = contentsRect().width();
        if (width <= 0) {
            return;
        }
        const QString shown = fitted(width).text;
        // The text is cut from `full_` each time, so a wider label shows more again. Setting it
        // only when it differs avoids asking for another layout after every resize.
        if (shown != text()) {
            setText(shown);
        }
    }

private:
    struct Fitted {
        // No laid-out label has this width, so the first real question is worked out rather than
        // answered from here.
        int width = -1;
        int lines = 1;
        QString text;
    };

    // The lines the text takes at `width` and what shows of it; the last answer is kept, as
    // layouts ask for the same width again and again.
    const Fitted& fitted(int width) const {
        if (width == fitted_.width) {
            return fitted_;
        }
        fitted_ = {width, 1, full_};
        // Before the label has a place in a layout its width may be zero or less, and the text
        // then counts as one uncut line.
        if (width <= 0) {
            return fitted_;
        }
        // At most three lines are laid out, however long the text is. The third only tells whether
        // something is left over after the second.
        QTextLayout layout(full_, font());
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(width);
        QTextLine second = layout.createLine();
        if (second.isValid()) {
            fitted_.lines = 2;
            second.setLineWidth(width);
            if (layout.createLine().isValid()) {
                // The first line stays as it wrapped, and all the text from the start of the
                // second is cut to fit one width.
                fitted_.text = full_.left(second.textStart()) +
                               fontMetrics().elidedText(full_.mid(second.textStart()), Qt::ElideRight, width);
            }
        }
        layout.endLayout();
        return fitted_;
    }

    QString full_;
    mutable Fitted fitted_;
};

// How tall a message page whose text blocks have these lengths likely lays out with its text
// `width` wide: the page's 13 px text on 1.5 lines, a 10 px gap after each block, and each
// picture of a known size at most as wide as the text. A picture of no known size takes little.
int estimatedPageHeight(const std::vector<std::uint32_t>& blocks, const std::vector<ImageBox>& images,
                        int width) {
    // Worked out once and kept, as layouts ask for estimates often.
    static const double characterWidth = [] {
        QFont font;
        font.setPixelSize(13);
        return QFontMetricsF(font).averageCharWidth();
    }();
    constexpr double lineHeight = 19.5;
    constexpr double blockGap = 10;
    const double perLine = std::max(1.0, std::max(width, 100) / characterWidth);
    double height = 4;
    for (const std::uint32_t length : blocks) {
        // An empty block still counts as one line. With 650 px of width and characters of 6.5 px,
        // 100 fit on a line, so a block of 250 takes three lines: 3 × 19.5 + 10 = 68.5 px.
        height += std::max(1.0, std::ceil(length / perLine)) * lineHeight + blockGap;
    }
    const double textWidth = std::max(width, 100);
    for (const ImageBox& image : images) {
        // A picture wider than the text shrinks in proportion: 1200 by 600 in 600 px of text adds
        // 300 px. One with no known width adds its stored height unchanged.
        height += image.width > 0 ? image.height * std::min(1.0, textWidth / image.width) : image.height;
    }
    // These are the web view's own limits, so the guess is never a height that the real view could
    // not take.
    return static_cast<int>(std::clamp(height,
                                       static_cast<double>(FittingMessageWebView::minimumContentHeight),
                                       static_cast<double>(FittingMessageWebView::maximumContentHeight)));
}

// Holds a page's place until its web view is made, as tall as the page likely is at the width
// it gets; `inset` is what the page's own margins take of that width.
class PagePlaceholder final : public QWidget {
public:
    // Keeps its own copies of the lengths and sizes, since the load they came from may be replaced
    // while the placeholder still shows.
    PagePlaceholder(std::vector<std::uint32_t> blocks, std::vector<ImageBox> images, int inset,
                    QWidget* parent)
        : QWidget(parent), blocks_(std::move(blocks)), images_(std::move(images)), inset_(inset) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Worked out anew for each width asked, so the place held follows the window as it is
        // resized.
        return estimatedPageHeight(blocks_, images_, width - inset_);
    }
    QSize sizeHint() const override { return {0, heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    std::vector<std::uint32_t> blocks_;
    std::vector<ImageBox> images_;
    int inset_;
};

// A sender's page (an HTML file, an original) has the engine's default 8 px body margins.
constexpr int senderPageInset = 16;

} // namespace

// Takes the first letter of up to two pieces: "mail delivery system" gives "MD". A piece that
// starts with a digit or sign is passed over, so "24 news" gives "N", and a name without any
// usable letter gives "?".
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
    : QWidget(parent), services_(services),
      model_(services.launchStatus, services.launchStatus.clock(), std::move(message), std::move(mapping)),
      layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    bodyHolder_ = new QWidget(this);
    bodyLayout_ = new QHBoxLayout(bodyHolder_);
    bodyHolder_->hide();
    layout_->addWidget(bodyHolder_);
    connect(&model_, &MessageViewModel::changed, this, &ThreadMessageView::modelChanged);
    // The loader serves the whole window, so its signals arrive for every message. A folded view,
    // or one in another mode, ignores them and reads the loader's state when it next builds its
    // body.
    connect(&services_.gmail, &ThreadGmailMessages::originalChanged, this, [this](const QString& id) {
        if (id.toStdString() == this->message().messageId && expanded_ && mode_ == ThreadViewMode::original) {
            rebuildBody();
        }
    });
    // The full message tells which attachments are inline images, so the chips may change in every
    // mode, not just when the original is shown.
    connect(&services_.gmail, &ThreadGmailMessages::messageFetched, this, [this](const QString& id) {
        if (id.toStdString() == this->message().messageId && expanded_) {
            rebuild();
        }
    });
    rebuild();
    // The pages carry the palette's colours: after a change, an open message shows its pages
    // again in the new ones. A folded one takes them when it opens; a page never loaded waits.
    followPalette(this, [this] {
        const PageColors colors = pageColors(palette());
        // Not every palette change touches the colours a page uses, and setting a page again is
        // costly.
        if (colors == shownColors_) {
            return;
        }
        shownColors_ = colors;
        if (expanded_ && (bodyWeb_ || originalWeb_)) {
            rebuildBody();
        }
    });
}

ThreadMessageView::~ThreadMessageView() = default;

void ThreadMessageView::setMapping(MappingRecord mapping) {
    model_.setMapping(std::move(mapping));
}

void ThreadMessageView::setMode(ThreadViewMode mode) {
    if (mode == mode_) {
        return;
    }
    mode_ = mode;
    // Comes before the rebuild: an original that failed earlier is asked for again here, and the
    // body then shows it as loading rather than with its old error.
    startGmailTasks();
    if (expanded_) {
        rebuildBody();
    }
}

void ThreadMessageView::setExpanded(bool expanded) {
    if (expanded == expanded_) {
        return;
    }
    // Must be set before startGmailTasks, which does nothing for a folded message.
    expanded_ = expanded;
    startGmailTasks();
    rebuild();
}

void ThreadMessageView::setWebViewsOnDemand(bool onDemand) {
    // Turning this off gives a waiting placeholder its web view at once. Turning it on leaves the
    // web views that already exist.
    webOnDemand_ = onDemand;
    if (!onDemand && waitsForWebView()) {
        rebuildBody();
    }
}

// Grants one web view. When no placeholder is waiting, the permit stays until a page next needs a
// new view.
void ThreadMessageView::allowWebView() {
    webAllowed_ = true;
    if (waitsForWebView()) {
        rebuildBody();
    }
}

// Asking uses up the permit, so a caller must first check that it has no web view yet: asking for
// a page that already has one would waste the permit.
bool ThreadMessageView::mayMakeWebView() {
    if (!webOnDemand_) {
        return true;
    }
    if (!webAllowed_) {
        return false;
    }
    webAllowed_ = false;
    return true;
}

QWidget* ThreadMessageView::makeWebPlaceholder(const std::vector<std::uint32_t>& textBlocks,
                                               const std::vector<ImageBox>& images, int inset) {
    auto* placeholder = new PagePlaceholder(textBlocks, images, inset, bodyHolder_);
    // Remembered before the signal goes out, so that a slot which looks at this view already finds
    // it waiting.
    webPlaceholder_ = placeholder;
    Q_EMIT webViewWanted();
    return placeholder;
}

int ThreadMessageView::estimatedWebHeight(const std::vector<std::uint32_t>& textBlocks,
                                          const std::vector<ImageBox>& images, int inset) const {
    // Works from the whole view's width, as the new web view has not been laid out yet and has no
    // useful width of its own.
    return estimatedPageHeight(textBlocks, images, width() - 2 * sidePadding - inset);
}

std::vector<std::string> ThreadMessageView::shownAttachments() const {
    // No set means that the full message has not been fetched, while an empty set means that it
    // was and has no inline images. shownAttachments is told which of the two holds.
    std::optional<std::set<std::string>> inlineKeys;
    if (const auto fetched = services_.gmail.messages().find(message().messageId);
        fetched != services_.gmail.messages().end()) {
        inlineKeys.emplace();
        for (const GmailMessagePart& part : fetched->second->attachmentParts()) {
            if (part.isInlineImage()) {
                const std::int64_t size = part.body && part.body->size ? *part.body->size : 0;
                // An inline image is known by type and size, as in "image/png|20480". A part
                // without a size counts as 0.
                inlineKeys->insert(
                    QString::fromStdString(part.mimeType.value_or("")).toLower().toStdString() + "|" +
                    std::to_string(size));
            }
        }
    }
    static const std::vector<std::string> none;
    return corvane::shownAttachments(propertyValues("attachments"), inlineKeys,
                                     load().document ? load().document->bodyImageSources : none);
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

// Runs the action at once, between opening access to the folder and giving it back, so the action
// must not put off work that needs the folder. Without an output path it is not run at all.
void ThreadMessageView::withOutputFolder(
    const std::function<void(const std::filesystem::path&)>& action) const {
    const MappingRecord& mapping = model_.mapping();
    if (!mapping.outputPath) {
        return;
    }
    const OutputFolderAccess access =
        OutputFolderAccess::open(*mapping.outputPath, mapping.outputPathBookmark);
    action(access.url().lexically_normal());
    if (access.hasSecurityScope()) {
        access.stopAccessing();
    }
}

void ThreadMessageView::openMessageFile() {
    // The path comes from the loaded document, so before that there is nothing to open.
    if (load().state != MessageFileLoad::State::loaded) {
        return;
    }
    withOutputFolder([&](const std::filesystem::path& folder) {
        if (const auto file = messageFileURL(load().document->relativePath, folder)) {
            services_.opener.openFile(fromStd(file->string()));
        }
    });
}

void ThreadMessageView::openLink(const QUrl& url) {
    // The decision rests on the address and on the attachments this message has saved. The output
    // folder is opened only for an attachment.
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

void ThreadMessageView::modelChanged() {
    // The number goes up only when the load itself differs. The rendered page and the raw document
    // are tied to it, so other changes of the model rebuild the small widgets without building a
    // page of megabytes again.
    if (!(model_.load() == shownLoad_)) {
        shownLoad_ = model_.load();
        ++loadGeneration_;
    }
    rebuild();
    Q_EMIT loadChanged();
}

void ThreadMessageView::startGmailTasks() {
    if (!expanded_) {
        return;
    }
    // The prefetch lets the attachment chips leave out exactly the message's inline images.
    [](QPointer<ThreadGmailMessages> gmail, MessageRecord message) -> QCoro::Task<> {
        // What the coroutine needs comes in as parameters, which are copied into it. Captures
        // would be gone with the lambda at the end of this statement, while the coroutine is still
        // waiting.
        if (!gmail) {
            co_return;
        }
        try {
            // A failure is dropped here because the chips can do without the answer. In original
            // mode, the load below meets the same error and shows it.
            co_await gmail->fullMessage(message);
        } catch (...) {
        }
    }(&services_.gmail, message());
    if (mode_ == ThreadViewMode::original) {
        // Joins the request just started above rather than sending a second one.
        services_.gmail.loadOriginal(message(), false);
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
            // The view does not fold itself. It only asks, and setExpanded makes the change.
            Q_EMIT toggleRequested();
            return true;
        }
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            headerHovered_ = event->type() == QEvent::Enter;
            // The hover colour shows only on a folded message. The fill uses the Window colour
            // that rebuildHeader has put into the header's palette.
            header_->setAutoFillBackground(headerHovered_ && !expanded_);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The header is made anew rather than adjusted, because a folded and an open one differ in avatar
// size, margins, menu and lines. Deleting the old one takes all its child widgets with it.
void ThreadMessageView::rebuildHeader() {
    delete header_;
    header_ = new QWidget(this);
    header_->installEventFilter(this);
    header_->setCursor(Qt::PointingHandCursor);
    header_->setToolTip(expanded_ ? tr("Click to fold this message") : tr("Click to open this message"));
    header_->setAccessibleDescription(expanded_ ? tr("Folds the message") : tr("Opens the message"));
    followPalette(header_, [header = header_] {
        // The header's own Window colour is replaced below, so the base colour is taken from the
        // parent. At a quarter of full opacity the hover tints whatever lies behind it.
        const QPalette inherited = header->parentWidget()->palette();
        QColor hover = inherited.color(QPalette::Mid);
        hover.setAlphaF(0.25f);
        QPalette palette = header->palette();
        palette.setColor(QPalette::Window, hover);
        header->setPalette(palette);
    });
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(sidePadding, expanded_ ? 16 : 12, sidePadding, expanded_ ? 14 : 12);
    row->setSpacing(12);
    const MessageRecord& sender = message();
    const QString name = fromStd(senderDisplayName(sender));
    auto* picture = new QLabel(header_);
    const int size = expanded_ ? 36 : 28;
    picture->setPixmap(avatar(name, sender.fromEmail, size));
    // The column is 36 px wide in both states, so the smaller folded picture is centred in it and
    // the name does not move sideways when the message opens.
    picture->setFixedWidth(expanded_ ? size : 36);
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    row->addWidget(picture, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(8);
    auto* nameLabel = new ElidedLabel(name, header_);
    QFont bold = nameLabel->font();
    bold.setWeight(QFont::DemiBold);
    nameLabel->setFont(bold);
    nameLine->addWidget(nameLabel, 1);
    auto* date = plainLabel(model_.dateText(), header_);
    date->setToolTip(model_.dateHelp());
    setSecondary(date);
    nameLine->addWidget(date);
    if (expanded_) {
        auto* more = new QToolButton(header_);
        more->setIcon(
            symbolicIcon(QIcon::fromTheme("view-more-symbolic", QIcon::fromTheme("open-menu-symbolic"))));
        // Shows in place of the icon when the button has none.
        more->setText(QStringLiteral("…"));
        more->setAutoRaise(true);
        more->setPopupMode(QToolButton::InstantPopup);
        more->setAccessibleName(tr("More"));
        more->setToolTip(tr("Open this message’s file, show it in the file manager, or copy its path"));
        auto* menu = new QMenu(more);
        const bool loaded = load().state == MessageFileLoad::State::loaded;
        // The action below keeps its own copy of this path. A new load rebuilds the header, and
        // with it the menu, so the copy does not go stale.
        const std::string relative = loaded ? load().document->relativePath : std::string();
        QAction* open = menu->addAction(tr("Open File"), this, &ThreadMessageView::openMessageFile);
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
        // The path as the last read found it: the GUI thread never asks the database.
        QAction* copy = menu->addAction(tr("Copy Relative Path"), this, [this] {
            if (const auto& path = model_.relativePath()) {
                QApplication::clipboard()->setText(fromStd(*path));
            }
        });
        copy->setEnabled(model_.relativePath().has_value());
        more->setMenu(menu);
        nameLine->addWidget(more);
    }
    column->addLayout(nameLine);
    if (expanded_) {
        // A sender without a display name may already be shown by address, which is then not
        // repeated on a second line.
        if (sender.fromEmail && !sender.fromEmail->empty() && fromStd(*sender.fromEmail) != name) {
            auto* address = new ElidedLabel(fromStd(*sender.fromEmail), header_);
            address->setTextInteractionFlags(Qt::TextSelectableByMouse);
            setSecondary(address);
            column->addWidget(address);
        }
        const auto to = propertyValues("to");
        const auto cc = propertyValues("cc");
        const std::string recipients = recipientsText(to, cc);
        if (!recipients.empty()) {
            auto* line = new TwoLineLabel(fromStd(recipients), fromStd(recipientsHelp(to, cc)), header_);
            setSecondary(line);
            column->addWidget(line);
        }
    } else {
        // The summary comes first, then the preview of a loaded file. A single space stands in
        // while there is neither.
        std::string preview = " ";
        if (const auto text = summary()) {
            preview = *text;
        } else if (load().state == MessageFileLoad::State::loaded) {
            preview = load().document->preview;
        }
        auto* line = new ElidedLabel(fromStd(preview), header_);
        setSecondary(line);
        column->addWidget(line);
    }
    row->addLayout(column, 1);
    // Index 0 keeps the header above the details and the body, which stay in the layout while it
    // is replaced.
    layout_->insertWidget(0, header_);
}

// The answer follows the mode, as the file and the original are cut separately. Without a loaded
// text there is no answer, and so no notice.
std::optional<ShownPart> ThreadMessageView::shownPart() const {
    if (mode_ == ThreadViewMode::original) {
        const auto original = services_.gmail.original(message().messageId);
        if (original && original->state == ThreadGmailMessages::Original::State::loaded) {
            return original->part;
        }
        return std::nullopt;
    }
    return load().document ? std::optional<ShownPart>(load().document->part) : std::nullopt;
}

QWidget* ThreadMessageView::makePartNotice(const ShownPart& part) {
    // Whole megabytes: a first part ends at a line break just short of one.
    const auto size = [](std::uint64_t bytes) {
        // Rounds to the nearest megabyte but never below one: 2,600,000 bytes show as 2 MB, and
        // 300,000 as 1 MB rather than 0.
        return QLocale().toString(std::max<qint64>(1, std::llround(static_cast<double>(bytes) / (1 << 20)))) +
               tr(" MB");
    };
    auto* notice = new QWidget(details_);
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const bool original = mode_ == ThreadViewMode::original;
    auto* label = plainLabel((original ? tr("Only the first %1 of this %2 email shows here.")
                                       : tr("Only the first %1 of this %2 message shows here."))
                                 .arg(size(part.shownBytes), size(part.wholeBytes)),
                             notice);
    label->setWordWrap(true);
    setSecondary(label);
    row->addWidget(label, 1);
    // The button opens the written message file, which is not the email that original mode shows,
    // so it is left out there.
    if (!original) {
        auto* open = new QPushButton(tr("Open File"), notice);
        open->setToolTip(tr("Open the whole message file in its default application"));
        connect(open, &QPushButton::clicked, this, &ThreadMessageView::openMessageFile);
        row->addWidget(open);
    }
    return notice;
}

QWidget* ThreadMessageView::makeStatusLine(const QString& title, const QString& help) {
    // The view is its parent only at first: rebuildBody adds the label to the body's layout, which
    // moves it into `bodyHolder_`.
    auto* label = plainLabel(title, this);
    label->setToolTip(help);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(24, 24, 24, 24);
    setSecondary(label);
    return label;
}

QWidget* ThreadMessageView::makeOriginalBody() {
    const auto original = services_.gmail.original(message().messageId);
    using State = ThreadGmailMessages::Original::State;
    // A missing entry is treated as loading, so the body can be built before the loader has noted
    // anything for this message.
    if (!original || original->state == State::loading) {
        auto* busy = new QProgressBar(this);
        // An empty range makes the bar move without showing progress, as the length of the wait is
        // not known.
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
        // An error's description may run to many lines, and the first three are enough to tell
        // what went wrong.
        auto* description = plainLabel(fromStd(original->text).split('\n').mid(0, 3).join('\n'), box);
        description->setWordWrap(true);
        description->setAlignment(Qt::AlignCenter);
        QFont small = description->font();
        // A font set in pixels has no point size and reports it as negative, so its pixels are
        // scaled instead: 13 becomes 11, and 10 would become 8 but is held at 9.
        if (small.pointSizeF() > 0) {
            small.setPointSizeF(small.pointSizeF() * 0.85);
        } else {
            small.setPixelSize(std::max(9, small.pixelSize() * 85 / 100));
        }
        description->setFont(small);
        setSecondary(description);
        auto* retry = new QPushButton(tr("Try Again"), box);
        retry->setToolTip(tr("Ask Gmail for the email again"));
        connect(retry, &QPushButton::clicked, this,
                [this] { services_.gmail.loadOriginal(message(), true); });
        layout->addWidget(title, 0, Qt::AlignCenter);
        layout->addWidget(description, 0, Qt::AlignCenter);
        layout->addWidget(retry, 0, Qt::AlignCenter);
        return box;
    }
    if (!originalWeb_ && !mayMakeWebView()) {
        return makeWebPlaceholder(original->textBlocks, original->imageBoxes, senderPageInset);
    }
    if (!originalWeb_) {
        originalWeb_ =
            new FittingMessageWebView(services_.web, FittingMessageWebView::Sizing::fitting, bodyHolder_);
        // Gives the new view a likely height until its page is measured, so the rows below move
        // less when the page arrives.
        originalWeb_->setEstimatedHeight(
            estimatedWebHeight(original->textBlocks, original->imageBoxes, senderPageInset));
        // Joins the layout hidden. rebuildBody shows it at the end, once the other bodies are out
        // of the way.
        originalWeb_->hide();
        bodyLayout_->addWidget(originalWeb_);
        originalWeb_->setTransparent(false);
        originalWeb_->setFramed(true);
        connect(originalWeb_, &FittingMessageWebView::linkActivated, this, &ThreadMessageView::openLink);
    }
    // The colours are written into the HTML, so a palette change reaches the page only by setting
    // it again.
    originalWeb_->setPage(withPageColorsForMessageHTML(original->text, pageColors(palette())),
                          QUrl(fromStd(messagePageRoot())), original->images);
    return originalWeb_;
}

QWidget* ThreadMessageView::makeRawBody() {
    if (!rawDocument_ || rawGeneration_ != loadGeneration_) {
        // `rawGeneration_` is the load that a build was last started for. A rebuild during that
        // build starts no second one, but a newer load does.
        if (!rawBuilding_ || rawGeneration_ != loadGeneration_) {
            rawBuilding_ = true;
            rawGeneration_ = loadGeneration_;
            [](QPointer<ThreadMessageView> view, WorkerPool& workers, std::uint64_t generation,
               std::string text) -> QCoro::Task<> {
                QTextDocument* document =
                    co_await workers.run(rawDocumentBuild(std::move(text), view->thread()));
                // During the wait the view may have gone or a newer load may have started its own
                // build: a build for load 4 that ends after that finds 5 here. Nobody owns its
                // document then, so it is deleted on the spot.
                if (!view || view->rawGeneration_ != generation) {
                    delete document;
                    co_return;
                }
                // From here on the view owns the document, and the one it replaces is deleted.
                document->setParent(view);
                delete view->rawDocument_;
                view->rawDocument_ = document;
                view->rawBuilding_ = false;
                // A quick worker resumes this inside the rebuild that started it: rebuild later.
                QMetaObject::invokeMethod(
                    view.data(),
                    [view] {
                        // The reader may have folded the message or changed the mode before the
                        // queued call runs, so both are checked again. Qt drops the call when the
                        // view itself is gone.
                        if (view && view->expanded_ && view->mode_ == ThreadViewMode::raw) {
                            view->rebuildBody();
                        }
                    },
                    Qt::QueuedConnection);
            }(this, services_.launchStatus.workers(), loadGeneration_, load().document->text);
        }
        auto* waiting = new QWidget(this);
        waiting->setFixedHeight(80);
        return waiting;
    }
    // Made when raw text is first ready to show, then kept hidden between uses like the web views.
    if (!rawView_) {
        rawView_ = new QPlainTextEdit(bodyHolder_);
        rawView_->hide();
        bodyLayout_->addWidget(rawView_);
        rawView_->setReadOnly(true);
        rawView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        rawView_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        rawView_->setAccessibleName(tr("Message file"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(11);
        rawView_->setFont(mono);
        useRoleColor(rawView_, QPalette::Base, QPalette::AlternateBase);
    }
    if (rawView_->document() != rawDocument_) {
        // Font and layout are set before the view gets the document, because QPlainTextEdit works
        // only with a document laid out by QPlainTextDocumentLayout.
        rawDocument_->setDefaultFont(rawView_->font());
        // Counts lines only; each line is laid out when it first shows.
        rawDocument_->setDocumentLayout(new QPlainTextDocumentLayout(rawDocument_));
        rawView_->setDocument(rawDocument_);
    }
    // The view scrolls itself: its height follows the line count up to a screenful.
    const int lines = std::min(rawDocument_->blockCount(), 2000);
    // Ten lines of 14 px with a 1 px frame and a 4 px margin make 140 + 2 + 8 + 8 = 158 px. Two
    // hundred such lines stop at 640, and a short file still gets 60.
    const int height = lines * rawView_->fontMetrics().lineSpacing() + 2 * rawView_->frameWidth() +
                       static_cast<int>(2 * rawDocument_->documentMargin()) + 8;
    rawView_->setFixedHeight(std::clamp(height, 60, 640));
    return rawView_;
}

// Builds all that lies under the header: the details (summary, attachment chips, notice of a cut
// text) and exactly one body for the mode and the state of the load. The order matters: old small
// widgets go first, the new body is chosen, the other kept bodies are hidden, and the chosen one
// is shown last.
void ThreadMessageView::rebuildBody() {
    // The web views stay for the view's life, so their pages and heights survive a fold. The one
    // that shows again stays shown: hiding it would have the engine draw its whole page anew.
    const auto hideBodiesBut = [this](const QWidget* shown) {
        for (QWidget* view :
             {static_cast<QWidget*>(bodyWeb_.data()), static_cast<QWidget*>(originalWeb_.data()),
              static_cast<QWidget*>(rawView_.data())}) {
            if (view && view != shown) {
                view->hide();
            }
        }
    };
    delete transientBody_;
    delete details_;
    details_ = nullptr;
    // A folded message builds nothing below its header. What changes meanwhile is picked up from
    // the current state when it opens.
    if (!expanded_) {
        hideBodiesBut(nullptr);
        bodyHolder_->hide();
        return;
    }
    details_ = new QWidget(this);
    auto* column = new QVBoxLayout(details_);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(12);
    if (const auto text = summary()) {
        auto* box = plainLabel(QStringLiteral("✦  ") + fromStd(*text), details_);
        box->setWordWrap(true);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->setToolTip(tr("Summary"));
        box->setContentsMargins(12, 10, 12, 10);
        box->setAutoFillBackground(true);
        useRoleColor(box, QPalette::Window, QPalette::AlternateBase);
        auto* padded = new QHBoxLayout;
        padded->setContentsMargins(sidePadding, 0, sidePadding, 0);
        padded->addWidget(box);
        column->addLayout(padded);
    }
    const std::vector<std::string> attachments = shownAttachments();
    if (!attachments.empty()) {
        // Chips wrap onto further lines; a long name is cut in the middle, whole in the tooltip.
        auto* chips = new QWidget(details_);
        // Its height follows its width: the layouts around it must ask.
        QSizePolicy wrapping(QSizePolicy::Preferred, QSizePolicy::Preferred);
        wrapping.setHeightForWidth(true);
        chips->setSizePolicy(wrapping);
        auto* flow = new FlowLayout(6, 6, chips);
        for (const std::string& entry : attachments) {
            const QString name = fromStd(attachmentName(attachmentPath(entry)));
            std::optional<QString> help;
            std::function<void()> action;
            // An entry without a saved file has nothing to open, so its chip gets an empty action
            // and a tooltip that says why.
            if (const auto saved = savedAttachmentPath(entry)) {
                help = tr("Open ") + name;
                // The path is copied into the action, but the output folder is looked up at the
                // click, so a mapping changed since then is respected.
                action = [this, path = fromStd(*saved)] {
                    withOutputFolder([&](const std::filesystem::path& folder) {
                        openAttachment(services_.opener, folder, path);
                    });
                };
            } else {
                help = name + tr(" wasn’t saved: this Smart Folder doesn’t save attachments");
            }
            auto* chip = new AttachmentChip(name, help, std::move(action), chips);
            chip->setAccessibleName(name);
            flow->addWidget(chip);
        }
        auto* padded = new QHBoxLayout;
        padded->setContentsMargins(sidePadding, 0, sidePadding, 0);
        padded->addWidget(chips);
        column->addLayout(padded);
    }
    if (const std::optional<ShownPart> part = shownPart(); part && part->isPartial()) {
        auto* padded = new QHBoxLayout;
        padded->setContentsMargins(sidePadding, 0, sidePadding, 0);
        padded->addWidget(makePartNotice(*part), 1);
        column->addLayout(padded);
    }
    QWidget* body = nullptr;
    using State = MessageFileLoad::State;
    // The original comes from Gmail and not from the folder, so it can show even when the message
    // file is missing or can't be read.
    if (mode_ == ThreadViewMode::original) {
        body = makeOriginalBody();
    } else {
        switch (load().state) {
        case State::loading: {
            body = new QWidget(bodyHolder_);
            body->setFixedHeight(80);
            break;
        }
        case State::noFolder:
            body =
                makeStatusLine(tr("No folder"),
                               tr("Choose a folder for this Smart Folder to see the files Corvane writes."));
            break;
        case State::notWritten: {
            auto* busy = new QProgressBar(bodyHolder_);
            busy->setRange(0, 0);
            busy->setMaximumWidth(120);
            busy->setTextVisible(false);
            busy->setToolTip(tr("Writing this email’s file"));
            body = new QWidget(bodyHolder_);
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
            body = makeStatusLine(tr("Can’t read the file"), fromStd(load().failure));
            break;
        case State::loaded: {
            const MessageFileDocument& document = *load().document;
            if (mode_ == ThreadViewMode::raw) {
                body = makeRawBody();
                break;
            }
            // The side padding is already taken off in the estimate, and only a sender's page
            // loses its body margins as well. In a view 780 px wide that leaves 732 px of text for
            // the app's own page and 716 px for a sender's.
            const int inset = document.isHTML ? senderPageInset : 0;
            if (!bodyWeb_ && !mayMakeWebView()) {
                body = makeWebPlaceholder(document.textBlocks, document.imageBoxes, inset);
                break;
            }
            if (!bodyWeb_) {
                bodyWeb_ = new FittingMessageWebView(services_.web, FittingMessageWebView::Sizing::fitting,
                                                     bodyHolder_);
                bodyWeb_->setEstimatedHeight(
                    estimatedWebHeight(document.textBlocks, document.imageBoxes, inset));
                bodyWeb_->hide();
                bodyLayout_->addWidget(bodyWeb_);
                connect(bodyWeb_, &FittingMessageWebView::linkActivated, this, &ThreadMessageView::openLink);
            }
            // A page of megabytes costs copies to build: only a new load or new colours build it.
            const PageColors colors = pageColors(palette());
            if (bodyPageGeneration_ != loadGeneration_ || !(bodyPageColors_ == colors)) {
                std::string page = document.page;
                if (!document.isHTML) {
                    if (const std::size_t head = page.find("</head>"); head != std::string::npos) {
                        // The app's own page runs the full width of the view, so the side margin
                        // is put inside it, where it matches the padding of the header. A page
                        // without a closing head tag is left as it is.
                        page.insert(head, "<style>body { padding: 0 24px 4px !important; }</style>");
                    }
                }
                // A sender's HTML and the app's own page get their colours in different ways. The
                // frame and the opaque ground below are likewise for the sender's page alone.
                page = document.isHTML ? withPageColorsForMessageHTML(page, colors)
                                       : withPageColorsForOwnPage(page, colors);
                bodyWeb_->setTransparent(!document.isHTML);
                bodyWeb_->setFramed(document.isHTML);
                bodyWeb_->setPage(page, QUrl(fromStd(messagePageBaseURL(document.relativePath))),
                                  document.images);
                // Noted only after the page was set, so that the next rebuild with the same load
                // and colours leaves the page alone.
                bodyPageGeneration_ = loadGeneration_;
                bodyPageColors_ = colors;
            }
            body = bodyWeb_;
            break;
        }
        }
    }
    // With no summary, chips or notice, the empty widget would still take up its bottom margin, so
    // it is dropped. Otherwise it goes right above the body.
    if (column->count() > 0) {
        layout_->insertWidget(layout_->indexOf(bodyHolder_), details_);
    } else {
        delete details_;
        details_ = nullptr;
    }
    // True only for the real web view with the app's own page. A placeholder or status line in its
    // place keeps the side margins, since it has no padding of its own.
    const bool fullWidth =
        body == bodyWeb_ && load().document && !load().document->isHTML && mode_ == ThreadViewMode::rendered;
    bodyLayout_->setContentsMargins(fullWidth ? 0 : sidePadding, 0, fullWidth ? 0 : sidePadding, 16);
    hideBodiesBut(body);
    // Only a body made for this one rebuild is remembered here, as the next rebuild deletes it. A
    // kept view must never get in, or it would lose its page and height.
    if (body != bodyWeb_ && body != originalWeb_ && body != rawView_) {
        transientBody_ = body;
        bodyLayout_->addWidget(body);
    }
    // A kept view was made or left hidden, so it has to be shown explicitly.
    body->show();
    bodyHolder_->show();
}

} // namespace corvane
