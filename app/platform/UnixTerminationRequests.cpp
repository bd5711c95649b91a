#include "app/platform/UnixTerminationRequests.h"

#include "core/notify/AppLog.h"

#include <QGuiApplication>
#include <QSessionManager>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>

namespace corvane {

namespace {

int signalPipe[2] = {-1, -1};
std::atomic<int> signalsReceived{0};

void onSignal(int number) {
    if (signalsReceived.fetch_add(1) >= 1) {
        // The first request is still on its way out; do not wait for it any longer.
        _exit(128 + number);
    }
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
}

constexpr std::array handledSignals{SIGTERM, SIGINT, SIGHUP};

} // namespace

UnixTerminationRequests::UnixTerminationRequests(QObject* parent) : TerminationRequests(parent) {
    if (signalPipe[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        AppLog::write("quit: termination signals cannot be watched");
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSignal(); });
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : handledSignals) {
        sigaction(number, &action, nullptr);
    }
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
            AppLog::write("quit: the desktop session is ending");
            Q_EMIT quitNowRequested();
        });
    }
}

UnixTerminationRequests::~UnixTerminationRequests() {
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : handledSignals) {
        sigaction(number, &action, nullptr);
    }
}

void UnixTerminationRequests::readSignal() {
    char byte = 0;
    if (read(signalPipe[0], &byte, 1) == 1) {
        AppLog::write(LogMessage::of("quit: received signal ", static_cast<int>(byte)));
        Q_EMIT quitNowRequested();
    }
}

} // namespace corvane
