#include "tests/walkthrough/WalkthroughSession.h"

#include "tests/app/support/TestScreens.h"
#include "tests/support/FileContents.h"
#include "tests/support/PrivateMounts.h"

#include <QDeadlineTimer>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace corvane::testing {

namespace {

constexpr std::chrono::milliseconds startTimeout{60000};

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

QString text(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

} // namespace

WalkthroughSession::WalkthroughSession() {
    for (const char* folder : {"home", "config", "data", "cache", "runtime", "bin"}) {
        std::filesystem::create_directories(folder_.path() / folder);
    }
    std::filesystem::permissions(folder_.path() / "runtime", std::filesystem::perms::owner_all);
    writeBrowserStandIn();
    startBus();
}

WalkthroughSession::~WalkthroughSession() {
    driver_.reset();
    if (isRunning()) {
        program_->kill();
        program_->waitForFinished(10000);
    }
    bus_.kill();
    bus_.waitForFinished(10000);
}

void WalkthroughSession::startBus() {
    // A bus of its own, with no services to start: nothing of the machine's desktop answers on it.
    const std::filesystem::path config = folder_.path() / "bus.conf";
    writeFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                      "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type><listen>unix:path=" +
                          (folder_.path() / "runtime" / "bus").string() +
                          "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                          "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                          "<allow own=\"*\"/></policy></busconfig>\n");
    bus_.start("dbus-daemon", {"--config-file=" + text(config), "--nofork", "--print-address=1"});
    if (!bus_.waitForStarted(60000) ||
        !QTest::qWaitFor([this] { return bus_.canReadLine() || bus_.state() == QProcess::NotRunning; },
                         10000) ||
        !bus_.canReadLine()) {
        throw WalkthroughFailure("dbus-daemon did not start a private session bus: " +
                                 bus_.readAllStandardError().toStdString());
    }
    busAddress_ = QString::fromUtf8(bus_.readLine()).trimmed();
}

void WalkthroughSession::writeBrowserStandIn() const {
    // Records every address, and answers Google's sign-in page the way a signed-in person's browser
    // does: the stand-in's authorization page, then its redirect to the program's loopback address.
    const std::filesystem::path script = folder_.path() / "bin" / "xdg-open";
    writeFile(script, "#!/bin/sh\n"
                      "printf '%s\\n' \"$1\" >> '" +
                          (folder_.path() / "opened-addresses").string() +
                          "'\n"
                          "page=$(cat '" +
                          (folder_.path() / "authorization-page").string() +
                          "' 2>/dev/null)\n"
                          "case \"$1\" in\n"
                          "  https://accounts.google.com/o/oauth2/v2/auth\\?*)\n"
                          "    [ -n \"$page\" ] && exec curl --silent --show-error --noproxy '*' --location "
                          "--max-redirs 1 --output /dev/null \"$page?${1#*\\?}\" ;;\n"
                          "esac\n"
                          "exit 0\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

void WalkthroughSession::setAuthorizationPage(const std::string& page) {
    authorizationPage_ = page;
    writeFile(folder_.path() / "authorization-page", page);
}

std::vector<std::string> WalkthroughSession::openedAddresses() const {
    std::vector<std::string> addresses;
    std::ifstream file(folder_.path() / "opened-addresses");
    for (std::string line; std::getline(file, line);) {
        addresses.push_back(line);
    }
    return addresses;
}

QProcessEnvironment
WalkthroughSession::programEnvironment(const std::optional<std::string>& googleStandIn) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", text(home()));
    environment.insert("CORVANE_HOME", text(root()));
    environment.insert("XDG_CONFIG_HOME", text(folder_.path() / "config"));
    environment.insert("XDG_DATA_HOME", text(folder_.path() / "data"));
    environment.insert("XDG_CACHE_HOME", text(folder_.path() / "cache"));
    environment.insert("XDG_RUNTIME_DIR", text(folder_.path() / "runtime"));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
    environment.insert("PATH", text(folder_.path() / "bin") + ":" + environment.value("PATH"));
    environment.insert("QT_QPA_PLATFORM", QString::fromUtf8(offscreenPlatformWithTestScreens()));
    environment.insert("QT_PLUGIN_PATH", CORVANE_WALKTHROUGH_PLUGINS);
    environment.insert("QT_QPA_GENERIC_PLUGINS",
                       "corvanewalkthrough:" + text(folder_.path() / "runtime" / "driver"));
    environment.insert("LSAN_OPTIONS", "suppressions=" CORVANE_LSAN_SUPPRESSIONS);
    environment.insert("UBSAN_OPTIONS", "print_stacktrace=1");
    // Qt WebEngine's own prebuilt code frees some objects through a base of another size.
    environment.insert("ASAN_OPTIONS", "new_delete_type_mismatch=0");
    // The web engine's sandbox refuses to start as root, which is how the tests run in CI.
    if (geteuid() == 0) {
        environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    environment.remove("CORVANE_GOOGLE_STAND_IN");
    if (googleStandIn) {
        environment.insert("CORVANE_GOOGLE_STAND_IN", QString::fromStdString(*googleStandIn));
    }
    return environment;
}

void WalkthroughSession::launch(const std::optional<std::string>& googleStandIn) {
    start(googleStandIn, {});
}

bool WalkthroughSession::launchOnReadOnlyRoot() {
    std::filesystem::create_directories(root());
    const std::filesystem::path folder = root();
    const pid_t probe = ::fork();
    if (probe == 0) {
        ::_exit(bindReadOnly(folder) ? 0 : 1);
    }
    int status = 0;
    if (probe < 0 || ::waitpid(probe, &status, 0) != probe || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return false;
    }
    start(std::nullopt, [folder] {
        if (!bindReadOnly(folder)) {
            ::_exit(127);
        }
    });
    return true;
}

void WalkthroughSession::start(const std::optional<std::string>& googleStandIn,
                               const std::function<void()>& inChild) {
    driver_.reset();
    ++launches_;
    program_ = std::make_unique<QProcess>();
    program_->setProcessEnvironment(programEnvironment(googleStandIn));
    if (inChild) {
        program_->setChildProcessModifier(inChild);
    }
    program_->setStandardOutputFile(text(folder_.path() / ("program-" + std::to_string(launches_) + ".out")));
    program_->setStandardErrorFile(text(folder_.path() / ("program-" + std::to_string(launches_) + ".err")));
    // Started as a desktop starts programs: in the home folder.
    program_->setWorkingDirectory(text(home()));
    program_->start(CORVANE_APP_BINARY, {});
    if (!program_->waitForStarted(int(startTimeout.count()))) {
        throw WalkthroughFailure("corvane-desktop did not start: " + program_->errorString().toStdString());
    }
    driver_ = std::make_unique<AppDriver>();
    driver_->connect(text(folder_.path() / "runtime" / "driver"), startTimeout);
}

int WalkthroughSession::waitForExit() {
    if (!QTest::qWaitFor([this] { return program_->state() == QProcess::NotRunning; },
                         int(startTimeout.count()))) {
        throw WalkthroughFailure("the program did not end: " + programOutput());
    }
    driver_.reset();
    if (program_->exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return program_->exitCode();
}

std::string WalkthroughSession::programOutput() const {
    return "stderr:\n" + fileContents(folder_.path() / ("program-" + std::to_string(launches_) + ".err")) +
           "\ndebug.log:\n" + fileContents(root() / "debug.log");
}

void WalkthroughSession::seedDemoAccount() {
    QProcess seeding;
    seeding.setProcessEnvironment(programEnvironment(std::nullopt));
    seeding.start(CORVANE_DEV_SEED_BINARY, {});
    if (!seeding.waitForFinished(int(startTimeout.count())) || seeding.exitCode() != 0) {
        throw WalkthroughFailure("corvane-dev-seed failed: " + seeding.readAllStandardError().toStdString());
    }
}

} // namespace corvane::testing
