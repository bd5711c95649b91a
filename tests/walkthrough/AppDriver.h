#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QString>

#include <chrono>
#include <stdexcept>

namespace corvane::testing {

// A step the application did not take: what was asked and what the application answered.
class WalkthroughFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The test's end of the driver inside the running program. A widget is named by a selector:
// {"window": title, object name or class of its window, "name": object name, "class": class,
// "text": its visible text (or accessible name), "textContains", "row": a row its view shows,
// "index": which of several matches}. Every call throws WalkthroughFailure when the program
// answers with an error, naming what was not there and what the screen showed instead.
class AppDriver {
public:
    static constexpr std::chrono::milliseconds defaultWait{30000};

    // Waits for the program's driver to listen on the socket.
    void connect(const QString& socketPath, std::chrono::milliseconds timeout);
    bool isConnected() const { return socket_.state() == QLocalSocket::ConnectedState; }

    QJsonArray find(const QJsonObject& widget);
    // The first widget matching, once it is there.
    QJsonObject waitFor(const QJsonObject& widget, std::chrono::milliseconds timeout = defaultWait);
    void waitUntilGone(const QJsonObject& widget, std::chrono::milliseconds timeout = defaultWait);
    void click(const QJsonObject& widget);
    void clickRow(const QJsonObject& view, const QString& row, int column = 0);
    // Clicks a button drawn at the right end of the row's cell, `fromRight` pixels in from its edge.
    void clickRowButton(const QJsonObject& view, const QString& row, int column, int fromRight);
    void rightClickRow(const QJsonObject& view, const QString& row);
    void clickTab(const QJsonObject& tabBar, const QString& tab);
    void type(const QJsonObject& widget, const QString& text);
    // A key such as "Return" or "Ctrl+R", sent to the widget.
    void key(const QJsonObject& widget, const QString& key);
    // Opens the menu (the tray item's, say) and clicks its item with this text or object name.
    // With `mayEnd` the program may end before it answers (its Quit item).
    void chooseMenuItem(const QJsonObject& menu, const QString& item, bool mayEnd = false);
    // Opens the combo box's list and clicks the item.
    void chooseInComboBox(const QJsonObject& comboBox, const QString& item);
    // Clicks the item of the menu that is open (a button's drop-down, say).
    void chooseOpenMenuItem(const QString& item);
    // What the window manager's close button does to the widget's window.
    void closeWindow(const QJsonObject& widget);
    void minimizeWindow(const QJsonObject& widget);
    // Every text a person can read in the widget's window, with the rows of its lists.
    QStringList texts(const QJsonObject& widget);
    // Saves the widget's window as build/screenshots/walkthrough/<name>.png.
    void screenshot(const QJsonObject& widget, const QString& name);

    // A command of the driver's protocol, with the program's answer (throws on an error answer).
    QJsonObject send(QJsonObject command, std::chrono::milliseconds timeout = defaultWait,
                     bool mayEnd = false);

private:
    QLocalSocket socket_;
};

} // namespace corvane::testing
