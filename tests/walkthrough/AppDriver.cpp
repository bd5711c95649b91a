#include "tests/walkthrough/AppDriver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

namespace corvane::testing {

namespace {

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

void AppDriver::connect(const QString& socketPath, std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    // The driver listens once the program's application object exists.
    while (QTest::qWaitFor([&] { return QFileInfo::exists(socketPath); }, int(deadline.remainingTime()))) {
        socket_.connectToServer(socketPath);
        if (socket_.waitForConnected(int(deadline.remainingTime()))) {
            return;
        }
        socket_.abort();
    }
    throw WalkthroughFailure("the program's driver never listened on " + socketPath.toStdString() +
                             " (did the program start, and load the walkthrough plugin?)");
}

QJsonObject AppDriver::send(QJsonObject command, std::chrono::milliseconds timeout, bool mayEnd) {
    if (!isConnected()) {
        throw WalkthroughFailure("the program is gone (its driver socket closed) before " +
                                 compact(command).toStdString());
    }
    socket_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    socket_.flush();
    const QDeadlineTimer deadline(timeout + std::chrono::seconds(10));
    while (!socket_.canReadLine()) {
        if (mayEnd && socket_.state() != QLocalSocket::ConnectedState) {
            return {{"ok", true}, {"ended", true}};
        }
        if (deadline.hasExpired() || socket_.state() != QLocalSocket::ConnectedState) {
            throw WalkthroughFailure(
                "no answer from the program to " + compact(command).toStdString() +
                (socket_.state() == QLocalSocket::ConnectedState ? "" : " (it is gone)"));
        }
        // Keeps this process's own event loop (the notification server stand-in) running meanwhile.
        socket_.waitForReadyRead(20);
        QCoreApplication::processEvents();
    }
    const QJsonObject answer = QJsonDocument::fromJson(socket_.readLine()).object();
    if (!answer.value("ok").toBool()) {
        throw WalkthroughFailure(compact(command).toStdString() +
                                 " failed: " + answer.value("error").toString().toStdString());
    }
    return answer;
}

QJsonArray AppDriver::find(const QJsonObject& widget) {
    return send({{"cmd", "find"}, {"widget", widget}}).value("widgets").toArray();
}

QJsonObject AppDriver::waitFor(const QJsonObject& widget, std::chrono::milliseconds timeout) {
    const QJsonObject answer =
        send({{"cmd", "wait"}, {"widget", widget}, {"timeoutMs", qint64(timeout.count())}}, timeout);
    return answer.value("widgets").toArray().first().toObject();
}

void AppDriver::waitUntilGone(const QJsonObject& widget, std::chrono::milliseconds timeout) {
    send({{"cmd", "wait"}, {"widget", widget}, {"gone", true}, {"timeoutMs", qint64(timeout.count())}},
         timeout);
}

void AppDriver::click(const QJsonObject& widget) {
    send({{"cmd", "click"}, {"widget", widget}});
}

void AppDriver::clickRow(const QJsonObject& view, const QString& row, int column) {
    send({{"cmd", "click"}, {"widget", view}, {"row", row}, {"column", column}});
}

void AppDriver::clickRowButton(const QJsonObject& view, const QString& row, int column, int fromRight) {
    send({{"cmd", "click"}, {"widget", view}, {"row", row}, {"column", column}, {"fromRight", fromRight}});
}

void AppDriver::rightClickRow(const QJsonObject& view, const QString& row) {
    send({{"cmd", "click"}, {"widget", view}, {"row", row}, {"button", "right"}});
}

void AppDriver::clickTab(const QJsonObject& tabBar, const QString& tab) {
    send({{"cmd", "click"}, {"widget", tabBar}, {"tab", tab}});
}

void AppDriver::type(const QJsonObject& widget, const QString& text) {
    send({{"cmd", "type"}, {"widget", widget}, {"text", text}});
}

void AppDriver::key(const QJsonObject& widget, const QString& key) {
    send({{"cmd", "key"}, {"widget", widget}, {"key", key}});
}

void AppDriver::chooseMenuItem(const QJsonObject& menu, const QString& item, bool mayEnd) {
    QJsonObject hiddenMenu = menu;
    hiddenMenu.insert("hiddenToo", true);
    send({{"cmd", "menu"}, {"widget", hiddenMenu}, {"action", item}}, defaultWait, mayEnd);
}

void AppDriver::closeWindow(const QJsonObject& widget) {
    send({{"cmd", "close"}, {"widget", widget}});
}

void AppDriver::minimizeWindow(const QJsonObject& widget) {
    send({{"cmd", "minimize"}, {"widget", widget}});
}

void AppDriver::chooseInComboBox(const QJsonObject& comboBox, const QString& item) {
    click(comboBox);
    const QJsonObject list{{"window", "QComboBoxPrivateContainer"}, {"class", "QAbstractItemView"}};
    waitFor(list);
    clickRow(list, item);
}

void AppDriver::chooseOpenMenuItem(const QString& item) {
    const QJsonObject menu{{"window", "QMenu"}, {"class", "QMenu"}};
    waitFor(menu);
    send({{"cmd", "menu"}, {"widget", menu}, {"action", item}});
}

QStringList AppDriver::texts(const QJsonObject& widget) {
    QStringList texts;
    for (const QJsonValue& text : send({{"cmd", "texts"}, {"widget", widget}}).value("texts").toArray()) {
        texts << text.toString();
    }
    return texts;
}

void AppDriver::screenshot(const QJsonObject& widget, const QString& name) {
    const QString path = QDir(CORVANE_SCREENSHOTS_DIR "/walkthrough").filePath(name + ".png");
    send({{"cmd", "grab"}, {"widget", widget}, {"path", path}});
}

} // namespace corvane::testing
