/*
 * Lists the folders that can't be read or written, lets the user retry or choose others, and shows
 * or dismisses that list as the state asks. The sheet keeps no copy of the requests: render reads
 * them afresh and rebuilds the rows, at construction, around a retry and after the state's
 * signals. Closing takes a detour through the state: reject calls onClose_, which clears the
 * walkthrough flag, and the flag's signal makes the presenter's follow hide and delete the sheet.
 * Sheet and presenter both refer to a LaunchStatus they don't own.
 */
#include "app/ui/settings/FolderAccessWalkthroughSheet.h"

#include "app/actions/FolderAccessActions.h"
#include "app/actions/UserActions.h"
#include "app/state/LaunchStatus.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/ThemeIcon.h"

#include <QCoroTask>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int sheetWidth = 520;
constexpr int padding = 20;
constexpr int listHeightLimit = 220;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// The theme's open-lock symbol drawn in the accent colour.
QPixmap accentLockSymbol(const QWidget& widget, int size) {
    // The symbolic variant: its shape alone takes the tint (the full-colour one is a filled tile).
    const QIcon icon = QIcon::fromTheme(
        QStringLiteral("changes-allow-symbolic"),
        themeIcon("changes-allow", widget.style()->standardIcon(QStyle::SP_DialogYesButton)));
    QPixmap pixmap = icon.pixmap(size, size);
    QPainter painter(&pixmap);
    // SourceIn keeps the symbol's transparency and replaces its colour, so a half-transparent edge
    // pixel becomes a half-transparent accent pixel.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), widget.palette().color(QPalette::Highlight));
    return pixmap;
}

// Plain text matters because paths pass through here: a "<" or "&" in one must appear as typed.
QLabel* secondaryLabel(const QString& value, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Design::secondaryText(parent->palette()));
    label->setPalette(palette);
    return label;
}

// Expects a font sized in points, since pointSizeF is -1 for one sized in pixels. A 10 point font
// scaled by 0.92 becomes 9.2.
QFont scaled(QFont font, double factor) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

} // namespace

FolderAccessWalkthroughSheet::FolderAccessWalkthroughSheet(LaunchStatus& launchStatus,
                                                           std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), launchStatus_(launchStatus), onClose_(std::move(onClose)) {
    setWindowTitle(tr("Folder Access"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(accentLockSymbol(*this, 26));
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);
    auto* subtitle = secondaryLabel(
        tr("Give your user read and write permission on each folder, then try again, or choose another "
           "folder for it."),
        this);
    subtitle->setWordWrap(true);
    subtitle->setFont(scaled(subtitle->font(), 0.92));
    titles->addWidget(title_);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    list_ = new QScrollArea(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // 520 less a padding of 20 on both sides leaves 480.
    list_->setFixedWidth(sheetWidth - 2 * padding);
    listContent_ = new QWidget(list_);
    listRows_ = new QVBoxLayout(listContent_);
    listRows_->setContentsMargins(0, 0, 0, 0);
    listRows_->setSpacing(8);
    listRows_->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    list_->setWidget(listContent_);
    layout->addWidget(list_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    close_ = new QPushButton(this);
    // Otherwise this button would take over Return whenever it has the focus.
    close_->setAutoDefault(false);
    retry_ = new QPushButton(tr("Try Again"), this);
    retry_->setDefault(true);
    retry_->setToolTip(tr("Check each folder\u2019s permissions again"));
    buttons->addWidget(close_);
    buttons->addWidget(retry_);
    layout->addLayout(buttons);

    connect(close_, &QPushButton::clicked, this, &FolderAccessWalkthroughSheet::reject);
    connect(retry_, &QPushButton::clicked, this, &FolderAccessWalkthroughSheet::retryAll);
    connect(&launchStatus_.outputFolders(), &OutputFolders::outputFolderAccessNeededMappingIdsChanged, this,
            &FolderAccessWalkthroughSheet::scheduleRender);
    connect(&launchStatus_.smartFolders(), &SmartFolders::mappingsChanged, this,
            &FolderAccessWalkthroughSheet::scheduleRender);
    // Has to come last, as it fills and measures the widgets created above.
    render();
}

// Finds rows by object name among the direct children, so a row that render has detached no longer
// counts, even while its deletion is pending.
QList<QWidget*> FolderAccessWalkthroughSheet::rows() const {
    return listContent_->findChildren<QWidget*>(QStringLiteral("walkthroughRow"), Qt::FindDirectChildrenOnly);
}

// QDialog's own reject isn't called, so the sheet doesn't hide itself; with an empty onClose_
// nothing happens.
void FolderAccessWalkthroughSheet::reject() {
    // Escape and "Later"/"Done": the presenter dismisses the sheet.
    if (onClose_) {
        onClose_();
    }
}

void FolderAccessWalkthroughSheet::retryAll() {
    if (isRetrying_) {
        return;
    }
    // Set before rendering, so the button is drawn disabled and further clicks are dropped until
    // the retry ends.
    isRetrying_ = true;
    render();
    // The coroutine takes parameters instead of captures: parameters live in its frame, while
    // captures would vanish with the temporary lambda at its first suspension.
    [](QPointer<FolderAccessWalkthroughSheet> sheet, LaunchStatus& state) -> QCoro::Task<> {
        QPointer<LaunchStatus> alive(&state);
        auto retrying = folderAccess(state).tryAgainPendingRequests();
        co_await std::move(retrying);
        // The sheet or the state may be destroyed during the wait, so neither is touched before
        // this check.
        if (!sheet || !alive) {
            co_return;
        }
        sheet->isRetrying_ = false;
        sheet->render();
        // With nothing left the sheet closes by itself; otherwise it stays open with the remaining
        // folders.
        if (folderAccess(state).pendingRequests().empty()) {
            sheet->reject();
        }
    }(QPointer(this), launchStatus_);
}

void FolderAccessWalkthroughSheet::scheduleRender() {
    renderSoon_.request();
}

// Works in a fixed order: title, rows, list height, buttons, then the sheet's size, which depends
// on all of them.
void FolderAccessWalkthroughSheet::render() {
    const auto requests = folderAccess(launchStatus_).pendingRequests();
    const auto n = requests.size();
    // One request reads "1 folder", three read "3 folders".
    title_->setText(n == 0
                        ? tr("All folders are accessible")
                        : tr("Corvane can\u2019t read or write %1 folder%2").arg(n).arg(n == 1 ? "" : "s"));

    for (QWidget* row : rows()) {
        row->deleteLater();
        // Detaching takes the row out of the layout immediately, so it doesn't count towards the
        // new height, while deleteLater lets a row whose button is still handling a click finish
        // first.
        row->setParent(nullptr);
    }
    const QFont caption = scaled(QFontDatabase::systemFont(QFontDatabase::FixedFont), 0.85);
    // Room for the scroll bar is set aside whether or not it shows. With a bar 15 wide, 480 - 15
    // leaves 465 for a path.
    const int rowWidth = list_->width() - list_->verticalScrollBar()->sizeHint().width();
    for (const auto& request : requests) {
        auto* row = new QWidget(listContent_);
        row->setObjectName(QStringLiteral("walkthroughRow"));
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(1);
        QStringList names;
        for (const auto& mapping : request.mappings) {
            names.append(text(mapping.displayName));
        }
        auto* name = new QLabel(names.join(QStringLiteral(", ")), row);
        name->setObjectName(QStringLiteral("names"));
        name->setTextFormat(Qt::PlainText);
        QFont medium = scaled(name->font(), 0.92);
        medium.setWeight(QFont::Medium);
        name->setFont(medium);
        // Another folder for the request's first Smart Folder (the others follow their own), on
        // the names' line, so the path keeps the row's whole width.
        auto* choose = new QPushButton(tr("Choose Folder\u2026"), row);
        choose->setObjectName(QStringLiteral("chooseFolder"));
        choose->setAutoDefault(false);
        // Here and in the click handler front() needs a request with at least one mapping.
        choose->setToolTip(
            tr("Choose another folder for \u201c%1\u201d").arg(text(request.mappings.front().displayName)));
        // The mapping is copied into the handler because the list of requests ends with this call.
        connect(choose, &QPushButton::clicked, this, [this, mapping = request.mappings.front()] {
            launchStatus_.actionRequests().chooseOutputFolder(mapping);
        });
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(8);
        nameLine->addWidget(name, 1);
        nameLine->addWidget(choose, 0, Qt::AlignVCenter);
        const QString path = text(request.path);
        auto* location = secondaryLabel(QString(), row);
        location->setObjectName(QStringLiteral("location"));
        location->setFont(caption);
        // Measured in the label's own font. The start and end of a long path stay visible, and the
        // tooltip and accessible name carry all of it.
        location->setText(QFontMetrics(caption).elidedText(path, Qt::ElideMiddle, rowWidth));
        location->setToolTip(path);
        location->setAccessibleName(path);
        rowLayout->addLayout(nameLine);
        rowLayout->addWidget(location);
        listRows_->addWidget(row);
        // Shown at once (a layout would show it later), so the list's height counts it.
        row->show();
    }
    list_->setVisible(n > 0);
    listContent_->adjustSize();
    // Rows totalling 90 give a list 90 high; rows totalling 400 stop at 220 and scroll.
    list_->setFixedHeight(std::min(listContent_->sizeHint().height(), listHeightLimit));

    close_->setText(n == 0 ? tr("Done") : tr("Later"));
    close_->setToolTip(
        n == 0 ? tr("Close") : tr("Try again later; those folders\u2019 files won\u2019t update until then"));
    retry_->setVisible(n > 0);
    retry_->setEnabled(!isRetrying_);
    // Return tries again while something is left, and otherwise closes.
    retry_->setDefault(n > 0);
    close_->setDefault(n == 0);
    // Lay out now, so the sheet shrinks or grows with its rows before it is next drawn.
    layout()->activate();
    // The wrapped subtitle's height depends on the width, so the height is asked for at the
    // sheet's fixed width.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(sheetWidth)
                                                     : layout()->totalSizeHint().height();
    setFixedSize(sheetWidth, height);
}

// The window is the parent, so the presenter is deleted along with it.
FolderAccessWalkthroughPresenter::FolderAccessWalkthroughPresenter(LaunchStatus& launchStatus,
                                                                   QWidget* window)
    : QObject(window), launchStatus_(launchStatus), window_(window) {
    connect(&launchStatus_.outputFolders(), &OutputFolders::showFolderAccessWalkthroughChanged, this,
            &FolderAccessWalkthroughPresenter::follow);
    // The flag may have been set before the connection existed, and no signal would report that.
    follow();
}

// Compares the flag with sheet_, so a repeated call while the two agree does nothing.
void FolderAccessWalkthroughPresenter::follow() {
    if (launchStatus_.outputFolders().showFolderAccessWalkthrough() && !sheet_) {
        // The callback just clears the flag; the sheet is removed when that change comes back to
        // this method.
        sheet_ = new FolderAccessWalkthroughSheet(
            launchStatus_,
            [state = &launchStatus_] { state->outputFolders().setShowFolderAccessWalkthrough(false); },
            window_);
        sheet_->show();
        sheet_->raise();
    } else if (!launchStatus_.outputFolders().showFolderAccessWalkthrough() && sheet_) {
        // Hidden rather than closed: closing a dialog asks it to reject, which would ask again.
        sheet_->hide();
        // This may run inside the sheet's own reject or button click, so deletion waits for the
        // event loop, while clearing sheet_ lets a new sheet open straight away.
        sheet_->deleteLater();
        sheet_ = nullptr;
    }
}

} // namespace corvane
