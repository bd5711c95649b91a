#pragma once

#include <QJsonObject>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>
#include <vector>

class QLocalSocket;
class QTimer;

namespace corvane::testing {

// Inside the application under test: answers one JSON command per line on a local socket, finding
// widgets by object name, class and visible text, sending them real input events, saving what a
// window shows as PNG and reading back what a person sees. Commands that wait are answered when
// their widget appears or their deadline passes; the event loop keeps running meanwhile.
class WalkthroughDriver final : public QObject {
    Q_OBJECT

public:
    explicit WalkthroughDriver(const QString& socketPath, QObject* parent = nullptr);

public Q_SLOTS:
    // The offscreen platform opens no web address; this does what a desktop's would, through the
    // `xdg-open` first on PATH (the test's browser stand-in).
    void openWebAddress(const QUrl& url);

private:
    struct PendingWait {
        QPointer<QLocalSocket> client;
        QJsonObject command;
        qint64 deadline = 0;
    };

    void accept();
    void readCommands(QLocalSocket* client);
    // Nothing while a waiting command is still waiting.
    std::optional<QJsonObject> run(const QJsonObject& command);
    void checkWaits();
    static void reply(QLocalSocket* client, const QJsonObject& answer);

    QLocalServer server_;
    QTimer* waitTimer_ = nullptr;
    std::vector<PendingWait> waits_;
};

} // namespace corvane::testing
