/*
 * Drives a running Qt Widgets application from outside: commands arrive as JSON lines on a local
 * socket, a selector is turned into live widgets, and input is sent or state read back as one JSON
 * line. The free functions find, describe and click; run() chooses among them by command name.
 * Waiting commands sit in waits_ and are retried by checkWaits() on a timer that stops once the
 * list is empty. Input may open a modal dialog and keep run() from returning, so readCommands()
 * can answer early and go on reading from inside the dialog's event loop. Widgets are looked up
 * afresh for each command, so no widget pointer is kept between commands.
 */
#include "tests/walkthrough/driver/WalkthroughDriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::testing {

namespace {

// Turns a label as Qt stores it into the text on screen. A doubled ampersand is parked as \x01
// first, or the removal of single ones would eat it: "Save && &Close" becomes "Save \x01 Close"
// and then "Save & Close".
QString withoutMnemonic(QString text) {
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// What a person reads on the widget itself (children not included).
QString visibleText(const QWidget* widget) {
    // The first matching type decides, even when its text is empty: an icon-only button gives an
    // empty string here and does not fall through to its accessible name. widgetMatches() compares
    // that name separately.
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return withoutMnemonic(button->text());
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        // An AutoText label counts as rich only when its text looks like markup, so "<b>Hi</b>" is
        // read as "Hi" while plain text is returned untouched.
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        return rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        // A field that masks its input reads as empty, so what was typed into it does not end up
        // in answers or match a text selector.
        return edit->echoMode() == QLineEdit::Normal ? edit->text() : QString();
    }
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) {
        return edit->toPlainText();
    }
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) {
        return edit->toPlainText();
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(widget)) {
        return box->title();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        return combo->currentText();
    }
    // Tested after the specific types, so a label or button shown as its own window still reports
    // its text and not its title.
    if (widget->isWindow()) {
        return widget->windowTitle();
    }
    // A widget that draws its own text (an attachment chip) names it for screen readers.
    return widget->accessibleName();
}

// Shown in Qt's sense: the widget and its ancestors up to the window are not hidden. One scrolled
// out of view or covered by another window still counts.
bool isShown(const QWidget* widget) {
    return widget->isVisible() && !widget->window()->isHidden();
}

// What a cell shows; a row its delegate paints says it in its accessible text.
QString cellText(const QModelIndex& index) {
    const QString display = index.data(Qt::DisplayRole).toString();
    return display.isEmpty() ? index.data(Qt::AccessibleTextRole).toString() : display;
}

// A row's columns, joined by tabs.
QString rowText(const QModelIndex& index) {
    QStringList columns;
    // The column count is asked of the parent, since that is where this row's siblings live. Empty
    // cells keep their place: "Ann", "" and "3" give "Ann", two tabs and "3".
    for (int column = 0; column < index.model()->columnCount(index.parent()); ++column) {
        columns << cellText(index.siblingAtColumn(column));
    }
    return columns.join(QLatin1Char('\t'));
}

// The texts of the model's rows a person can see (every row of a list, the expanded ones of a
// tree).
void collectRows(const QAbstractItemView* view, const QModelIndex& parent, QJsonArray& rows) {
    const QAbstractItemModel* model = view->model();
    if (!model) {
        return;
    }
    const auto* tree = qobject_cast<const QTreeView*>(view);
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        // Skipping here comes before the descent below, so a hidden tree row takes its whole
        // subtree with it.
        if (tree && tree->isRowHidden(row, parent)) {
            continue;
        }
        rows.append(rowText(index));
        // Only a tree can have collapsed rows; in other views children are followed whenever the
        // model has them. Rows come out parent first, in one flat list.
        if (model->hasChildren(index) && (!tree || tree->isExpanded(index))) {
            collectRows(view, index, rows);
        }
    }
}

// Depth-first search that returns the first match in model order, as an index in column 0. Unlike
// collectRows() it also looks into collapsed and hidden rows, so a row can be found that
// describe() does not list.
std::optional<QModelIndex> findRow(const QAbstractItemView* view, const QModelIndex& parent,
                                   const QString& text, bool contains) {
    const QAbstractItemModel* model = view->model();
    if (!model) {
        return std::nullopt;
    }
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        // The first column's text, or any part of the whole row's.
        if (contains ? rowText(index).contains(text) : cellText(index) == text) {
            return index;
        }
        if (model->hasChildren(index)) {
            if (auto found = findRow(view, index, text, contains)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

// An empty name accepts any window. Otherwise the object name must be equal, the title need only
// contain the text, and a class name also accepts classes derived from it.
bool windowMatches(const QWidget* window, const QString& wanted) {
    return wanted.isEmpty() || window->objectName() == wanted || window->windowTitle().contains(wanted) ||
           window->inherits(wanted.toLatin1().constData());
}

// Renders the widget and compares pixels with the top left one, stopping at the first difference.
// Only even rows and columns are read, about a quarter of the picture, because a wait repeats this
// on each tick. A widget of zero size gives a null picture and counts as blank.
bool showsMoreThanOneColour(const QWidget* widget) {
    const QImage picture = const_cast<QWidget*>(widget)->grab().toImage();
    if (picture.isNull()) {
        return false;
    }
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2) {
            if (picture.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

// The conditions are joined by "and", and a key left out sets no condition, so an empty selector
// matches any widget. An empty "name" or "class" counts as left out, but an empty "text" is a real
// condition because its presence is tested.
bool widgetMatches(const QWidget* widget, const QJsonObject& selector) {
    const QString name = selector.value("name").toString();
    if (!name.isEmpty() && widget->objectName() != name) {
        return false;
    }
    const QString className = selector.value("class").toString();
    if (!className.isEmpty() && !widget->inherits(className.toLatin1().constData())) {
        return false;
    }
    const QString text = visibleText(widget);
    if (selector.contains("text")) {
        const QString wanted = selector.value("text").toString();
        // Either reading will do, so an icon-only button can be selected by its accessible name.
        if (text != wanted && widget->accessibleName() != wanted) {
            return false;
        }
    }
    if (selector.contains("textContains") && !text.contains(selector.value("textContains").toString())) {
        return false;
    }
    if (selector.contains("enabled") && widget->isEnabled() != selector.value("enabled").toBool()) {
        return false;
    }
    if (selector.contains("checked")) {
        const auto* button = qobject_cast<const QAbstractButton*>(widget);
        // Asking for a checked state, true or false, rules out widgets that are not buttons.
        if (!button || button->isChecked() != selector.value("checked").toBool()) {
            return false;
        }
    }
    // Drawn on: a web page the engine paints on its own schedule shows more than its background.
    if (selector.value("painted").toBool() && !showsMoreThanOneColour(widget)) {
        return false;
    }
    // A view that fits its content (a message page) is this tall once the content is in.
    if (selector.contains("minHeight") && widget->height() < selector.value("minHeight").toInt()) {
        return false;
    }
    return true;
}

// Top-level widgets include dialogs, open menus and other popups, not just main windows. Qt
// promises no particular order for them.
std::vector<QWidget*> shownWindows(const QString& wanted) {
    std::vector<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (isShown(window) && windowMatches(window, wanted)) {
            windows.push_back(window);
        }
    }
    return windows;
}

// Gives the widgets that match the selector, each window before its descendants. An empty result
// is an ordinary answer here; the callers decide whether it is an error.
std::vector<QWidget*> findWidgets(const QJsonObject& selector) {
    std::vector<QWidget*> found;
    const bool hiddenToo = selector.value("hiddenToo").toBool();
    const QString windowName = selector.value("window").toString();
    const QWidgetList everyWidget = QApplication::allWidgets();
    // With "hiddenToo" the list already holds every widget, not just windows, so each entry is
    // matched directly and the "window" key has no effect.
    const std::vector<QWidget*> windows =
        hiddenToo ? std::vector<QWidget*>(everyWidget.begin(), everyWidget.end()) : shownWindows(windowName);
    for (QWidget* window : windows) {
        if (hiddenToo) {
            if (widgetMatches(window, selector)) {
                found.push_back(window);
            }
            continue;
        }
        QList<QWidget*> candidates = window->findChildren<QWidget*>();
        candidates.prepend(window);
        for (QWidget* widget : candidates) {
            // A dialog is often a QObject child of another window, so findChildren() reaches into
            // it too. The window() test leaves such widgets to their own window; without it they
            // would be found twice and shift the "index" a command counts by.
            if (isShown(widget) && widget->window() == window && widgetMatches(widget, selector)) {
                found.push_back(widget);
            }
        }
    }
    const QString row = selector.value("row").toString();
    if (!row.isEmpty()) {
        // A "row" in the selector keeps only item views that hold such a row, which lets a wait
        // last until a list has been filled.
        std::erase_if(found, [&](QWidget* widget) {
            const auto* view = qobject_cast<QAbstractItemView*>(widget);
            return !view || !findRow(view, view->rootIndex(), row, selector.value("rowContains").toBool());
        });
    }
    return found;
}

QJsonObject describe(const QWidget* widget) {
    QJsonObject description{{"class", widget->metaObject()->className()},
                            {"name", widget->objectName()},
                            {"text", visibleText(widget)},
                            {"enabled", widget->isEnabled()},
                            {"window", widget->window()->windowTitle()}};
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
        QJsonArray rows;
        collectRows(view, view->rootIndex(), rows);
        description.insert("rows", rows);
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && button->isCheckable()) {
        description.insert("checked", button->isChecked());
    }
    return description;
}

// Every text inside the window a person can read, in widget order, with the rows of its views.
QJsonArray readableTexts(QWidget* window) {
    // The same window() test as in findWidgets() keeps the texts of child dialogs out of their
    // parent's list. A view's rows follow directly after its own text.
    QJsonArray texts;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (const QWidget* widget : widgets) {
        if (!isShown(widget) || widget->window() != window) {
            continue;
        }
        if (const QString text = visibleText(widget); !text.isEmpty()) {
            texts.append(text);
        }
        if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
            collectRows(view, view->rootIndex(), texts);
        }
    }
    return texts;
}

QJsonObject failure(const QString& message) {
    return {{"ok", false}, {"error", message}};
}

// Marks a payload as good: {"width": 80} becomes {"ok": true, "width": 80}, and no argument gives
// just the flag.
QJsonObject success(QJsonObject answer = {}) {
    answer.insert("ok", true);
    return answer;
}

// Reads names such as "Ctrl+Shift+A". Only the first combination of a sequence is used, and a name
// that yields none becomes Key_unknown, which run() turns into a failure.
QKeyCombination keyFromName(const QString& name) {
    const QKeySequence sequence = QKeySequence::fromString(name, QKeySequence::PortableText);
    return sequence.isEmpty() ? QKeyCombination(Qt::Key_unknown) : sequence[0];
}

// Clicks the widget's centre, or one of its view's rows, or one of its tabs.
QJsonObject click(QWidget* widget, const QJsonObject& command) {
    const Qt::MouseButton button =
        command.value("button").toString() == "right" ? Qt::RightButton : Qt::LeftButton;
    QWidget* target = widget;
    QPoint position = widget->rect().center();
    // A check box reacts to its box and its text only, which a wide one's centre may miss.
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        // The style works out the clickable area from the option's rectangle and text, so the text
        // has to be filled in by hand after initFrom().
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        position = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box).center();
    }
    const QString row = command.value("row").toString();
    if (!row.isEmpty()) {
        auto* view = qobject_cast<QAbstractItemView*>(widget);
        const auto index = view ? findRow(view, view->rootIndex(), row, command.value("rowContains").toBool())
                                : std::nullopt;
        if (!index) {
            return failure("no row \"" + row + "\" in " + widget->objectName());
        }
        const QModelIndex cell = index->siblingAtColumn(command.value("column").toInt(0));
        // Scrolling must come before visualRect(), whose result depends on the scroll position.
        // That rectangle is in viewport coordinates, so the click goes to the viewport and not to
        // the view.
        view->scrollTo(cell);
        target = view->viewport();
        position = view->visualRect(cell).center();
        // A button drawn at the cell's right end: this far in from the edge.
        if (command.contains("fromRight")) {
            // Measured back from the last pixel inside the cell: a cell at x = 100 that is 200
            // wide has right() = 299, so a "fromRight" of 20 clicks at x = 279. The height stays
            // at the middle.
            position.setX(view->visualRect(cell).right() - command.value("fromRight").toInt());
        }
    }
    const QString tab = command.value("tab").toString();
    if (!tab.isEmpty()) {
        auto* bar = qobject_cast<QTabBar*>(widget);
        int found = -1;
        // For a widget that is not a tab bar the loop does not run and the failure below is
        // returned. When several tabs share a title, the last one is taken.
        for (int index = 0; bar && index < bar->count(); ++index) {
            if (withoutMnemonic(bar->tabText(index)) == tab) {
                found = index;
            }
        }
        if (found < 0) {
            return failure("no tab \"" + tab + "\" in " + widget->objectName());
        }
        position = bar->tabRect(found).center();
    }
    // Delivers press and release before returning. If the click opens a dialog with its own event
    // loop, this call returns only after that loop ends, the case readCommands() prepares for.
    QTest::mouseClick(target, button, {}, position);
    if (button == Qt::RightButton && target) {
        // The context menu request the window system turns a right click into.
        QContextMenuEvent request(QContextMenuEvent::Mouse, position, target->mapToGlobal(position));
        QApplication::sendEvent(target, &request);
    }
    return success();
}

// Opens the menu as the tray item would (unless it is open already) and clicks the action's row.
QJsonObject chooseMenuAction(QMenu* menu, const QString& wanted) {
    if (!menu->isVisible()) {
        // popup() returns at once, where exec() would block. It also emits aboutToShow, so the
        // actions are read only afterwards, when a menu filled on demand has its entries.
        menu->popup(QPoint(0, 0));
    }
    for (QAction* action : menu->actions()) {
        if (action->objectName() == wanted || withoutMnemonic(action->text()) == wanted) {
            if (!action->isEnabled()) {
                // The menu is closed before failing, since an open popup would receive the keys of
                // later "type" and "key" commands.
                menu->hide();
                return failure("the menu item \"" + wanted + "\" is disabled");
            }
            // The row is clicked rather than the action triggered, so the menu handles it as it
            // would a user's click and closes itself. The geometry is known because the menu is
            // already shown.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return success();
        }
    }
    QStringList names;
    for (const QAction* action : menu->actions()) {
        names << withoutMnemonic(action->text());
    }
    menu->hide();
    return failure("no menu item \"" + wanted + "\" among: " + names.join(", "));
}

} // namespace

WalkthroughDriver::WalkthroughDriver(const QString& socketPath, QObject* parent)
    : QObject(parent), waitTimer_(new QTimer(this)) {
    // On Unix a socket file left behind by a process that crashed would make listen() fail, so it
    // is removed first.
    QLocalServer::removeServer(socketPath);
    if (!server_.listen(socketPath)) {
        // Ends the process: without the socket no command could reach the application.
        qFatal("walkthrough driver: cannot listen on %s: %s", qPrintable(socketPath),
               qPrintable(server_.errorString()));
    }
    connect(&server_, &QLocalServer::newConnection, this, &WalkthroughDriver::accept);
    waitTimer_->setInterval(25);
    connect(waitTimer_, &QTimer::timeout, this, &WalkthroughDriver::checkWaits);
    // Qt calls the handler by its name as a string, so openWebAddress must remain an invokable
    // slot taking one QUrl; renaming it would still compile.
    QDesktopServices::setUrlHandler("https", this, "openWebAddress");
    QDesktopServices::setUrlHandler("http", this, "openWebAddress");
}

void WalkthroughDriver::openWebAddress(const QUrl& url) {
    // Started detached, so the application does not wait for the program. The fully encoded
    // address is passed as a single argument, without a shell.
    QProcess::startDetached("xdg-open", {url.toString(QUrl::FullyEncoded)});
}

void WalkthroughDriver::accept() {
    // Takes all connections that are pending. A socket deletes itself after disconnecting, which
    // is why waits_ refers to clients through QPointer.
    while (QLocalSocket* client = server_.nextPendingConnection()) {
        connect(client, &QLocalSocket::readyRead, this, [this, client] { readCommands(client); });
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    }
}

void WalkthroughDriver::readCommands(QLocalSocket* client) {
    // Only whole lines are taken; half a command stays in the socket's buffer until the rest
    // arrives and readyRead fires again.
    while (client->canReadLine()) {
        const QByteArray line = client->readLine();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (!document.isObject()) {
            reply(client, failure("not a JSON object: " + error.errorString()));
            continue;
        }
        const QJsonObject command = document.object();
        if (command.value("cmd").toString() == "wait") {
            const qint64 timeout = command.value("timeoutMs").toInteger(30000);
            // The deadline is an absolute time in milliseconds: a timeout of 5000 received at
            // 1000000 ends at 1005000. Reading goes on meanwhile, so a later command may be
            // answered before this wait.
            waits_.push_back({client, command, QDateTime::currentMSecsSinceEpoch() + timeout});
            waitTimer_->start();
            // Checks at once, so a condition that already holds is answered without waiting for
            // the first tick.
            checkWaits();
            continue;
        }
        // Answered once the input it sent has been handled, so the next command sees its effect;
        // input that opens a modal dialog is answered from inside the dialog's event loop.
        auto answered = std::make_shared<bool>(false);
        // Shared, because the lambdas can outlive this pass of the loop. "answered" guards against
        // a second reply to one command; "inputDone" says that run() has returned.
        auto inputDone = std::make_shared<bool>(false);
        // A zero timer fires only when an event loop runs. If run() returns normally, that is
        // later, and "answered" is already set. If it fires with the flag still clear, run() is
        // sitting in a nested loop, which is taken to mean a modal dialog.
        QTimer::singleShot(0, this, [this, answered, inputDone, target = QPointer<QLocalSocket>(client)] {
            if (*answered || !target) {
                return;
            }
            *answered = true;
            reply(target, success({{"modal", true}}));
            // The socket signals no new data while its own handler is still running, which it is
            // until the dialog closes: look for the next commands meanwhile.
            auto* poll = new QTimer(this);
            poll->setInterval(20);
            connect(poll, &QTimer::timeout, this, [this, poll, inputDone, target] {
                if (*inputDone || !target) {
                    poll->stop();
                    poll->deleteLater();
                    return;
                }
                // With a timeout of zero this picks up bytes that have already arrived without
                // blocking. readCommands() is thereby entered again while the outer call is still
                // inside run(); a further dialog gets its own flags and its own poll timer.
                target->waitForReadyRead(0);
                readCommands(target);
            });
            poll->start();
        });
        // Dereferenced without a check, which holds because "wait" is handled above and each path
        // through run() returns an answer. A path returning nothing would break this line.
        const QJsonObject answer = *run(command);
        *inputDone = true;
        // After an early "modal" reply the real result is dropped, so the client still gets one
        // line for the command.
        if (!*answered) {
            *answered = true;
            reply(client, answer);
        }
    }
}

// Carries out one command. "windows" needs no widget and "find" may return an empty list; the
// commands after them act on one widget and fail when there is none.
std::optional<QJsonObject> WalkthroughDriver::run(const QJsonObject& command) {
    const QString name = command.value("cmd").toString();
    const QJsonObject selector = command.value("widget").toObject();
    if (name == "windows") {
        QJsonArray windows;
        for (const QWidget* window : shownWindows({})) {
            windows.append(describe(window));
        }
        return success({{"windows", windows}});
    }
    const std::vector<QWidget*> found = findWidgets(selector);
    if (name == "find") {
        QJsonArray widgets;
        for (const QWidget* widget : found) {
            widgets.append(describe(widget));
        }
        return success({{"widgets", widgets}});
    }
    const int wantedIndex = selector.value("index").toInt(0);
    // "index" counts matches from zero: with three matches, 2 picks the last and 3 fails.
    if (static_cast<int>(found.size()) <= wantedIndex) {
        return failure("no widget matches " +
                       QString::fromUtf8(QJsonDocument(selector).toJson(QJsonDocument::Compact)));
    }
    QWidget* widget = found[static_cast<std::size_t>(wantedIndex)];
    if (name == "click") {
        return click(widget, command);
    }
    // Keys go where the desktop would send them: to an open popup (a completer's list, a menu)
    // before the widget under it.
    QWidget* keyTarget = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : widget;
    if (name == "type") {
        // The selector must still match a widget, even when an open popup receives the keys in its
        // place.
        QTest::keyClicks(keyTarget, command.value("text").toString());
        return success();
    }
    if (name == "key") {
        const QKeyCombination key = keyFromName(command.value("key").toString());
        if (key.key() == Qt::Key_unknown) {
            return failure("unknown key " + command.value("key").toString());
        }
        QTest::keyClick(keyTarget, key.key(), key.keyboardModifiers());
        return success();
    }
    if (name == "texts") {
        return success(
            {{"texts", readableTexts(widget->window())}, {"title", widget->window()->windowTitle()}});
    }
    if (name == "grab") {
        const QString path = command.value("path").toString();
        // Missing folders are created first, because saving does not create them. The picture
        // shows the whole window, whichever widget inside it was selected.
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QPixmap picture = widget->window()->grab();
        if (picture.isNull() || !picture.save(path)) {
            return failure("could not save " + path);
        }
        return success({{"width", picture.width()}, {"height", picture.height()}});
    }
    if (name == "menu") {
        // A closed menu is not shown, so its selector needs "hiddenToo" for findWidgets() to reach
        // it.
        auto* menu = qobject_cast<QMenu*>(widget);
        if (!menu) {
            return failure("not a menu: " + widget->objectName());
        }
        return chooseMenuAction(menu, command.value("action").toString());
    }
    if (name == "close") {
        // A window may refuse to close, for example to ask about unsaved work, and the answer is
        // still a success. A wait with "gone" tells whether it really went.
        widget->window()->close();
        return success();
    }
    if (name == "minimize") {
        widget->window()->showMinimized();
        return success();
    }
    return failure("unknown command " + name);
}

void WalkthroughDriver::checkWaits() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The predicate also does the replying: a wait is answered just before it is removed, so it
    // gets one answer. Waits whose client has disconnected are dropped silently.
    std::erase_if(waits_, [&](PendingWait& wait) {
        if (!wait.client) {
            return true;
        }
        const QJsonObject selector = wait.command.value("widget").toObject();
        const bool wantGone = wait.command.value("gone").toBool();
        const std::vector<QWidget*> found = findWidgets(selector);
        // One match is enough, and the selector's "index" plays no part. This is tested before the
        // deadline, so a timeout of 0 still gets one real check.
        const bool satisfied = wantGone ? found.empty() : !found.empty();
        if (satisfied) {
            QJsonArray widgets;
            for (const QWidget* widget : found) {
                widgets.append(describe(widget));
            }
            reply(wait.client, success({{"widgets", widgets}}));
            return true;
        }
        if (now >= wait.deadline) {
            QJsonArray windows;
            // A timed-out wait reports the titles and texts of the shown windows, so the failure
            // shows what was there instead.
            for (QWidget* window : shownWindows({})) {
                windows.append(
                    QJsonObject{{"title", window->windowTitle()}, {"texts", readableTexts(window)}});
            }
            reply(wait.client,
                  failure(QString(wantGone ? "still there after the deadline: " : "did not appear: ") +
                          QString::fromUtf8(QJsonDocument(selector).toJson(QJsonDocument::Compact)) +
                          "; the screen shows " +
                          QString::fromUtf8(QJsonDocument(windows).toJson(QJsonDocument::Compact))));
            return true;
        }
        return false;
    });
    if (waits_.empty()) {
        // The timer idles until readCommands() stores another wait and starts it again.
        waitTimer_->stop();
    }
}

void WalkthroughDriver::reply(QLocalSocket* client, const QJsonObject& answer) {
    // Compact JSON contains no raw line breaks, so the newline marks the end of an answer.
    // Flushing pushes it out now, before a following command can keep the event loop busy.
    client->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
    client->flush();
}

} // namespace corvane::testing
