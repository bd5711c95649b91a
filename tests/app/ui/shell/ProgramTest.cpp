// The real program, started as a user would: signals, a second launch, a crashed run's
// socket, no display. (A launch that fails with a display says why in a dialog: the walkthrough
// drives those.)
#include "app/platform/LocalSocketSingleInstance.h"
#include "tests/app/platform/PrivateBus.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/support/FileContents.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace corvane::testing {
namespace {

constexpr std::chrono::milliseconds startTimeout{30000};

class ProgramTest : public ::testing::Test {
protected:
    std::filesystem::path root() const { return folder.path() / "root"; }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CORVANE_HOME", QString::fromStdString(root().string()));
        environment.insert("HOME", QString::fromStdString(folder.path().string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // No keyring or desktop session: tokens go to the sealed file under the root.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.insert("LSAN_OPTIONS", "suppressions=" CORVANE_LSAN_SUPPRESSIONS);
        // The web engine's sandbox refuses to start as root, which is how the tests run in CI.
        if (geteuid() == 0) {
            environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        }
        return environment;
    }

    // The demo account and its Smart Folder, as `make run` seeds them.
    void seed() {
        QProcess seeding;
        seeding.setProcessEnvironment(environment());
        seeding.start(CORVANE_DEV_SEED_BINARY, {});
        ASSERT_TRUE(seeding.waitForFinished(60000));
        ASSERT_EQ(seeding.exitCode(), 0) << seeding.readAllStandardError().toStdString();
    }

    std::unique_ptr<QProcess> launch() {
        auto program = std::make_unique<QProcess>();
        program->setProcessEnvironment(environment());
        program->start(CORVANE_APP_BINARY, {});
        EXPECT_TRUE(program->waitForStarted());
        return program;
    }

    std::string debugLog() const { return fileContents(root() / "debug.log"); }

    bool waitForLog(const std::string& text) const {
        return waitUntil([&] { return debugLog().find(text) != std::string::npos; }, startTimeout);
    }

    // The launch work wrote the demo folder's files: storage was ready and the launch ran.
    bool waitUntilLaunched() const { return waitForLog("tree-sync: "); }

    static void quit(QProcess& program) {
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(startTimeout.count()));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }

    TemporaryDirectory folder;
};

TEST_F(ProgramTest, TheSeededDemoFolderHasItsFilesAndSigtermEndsTheProcess) {
    seed();
    auto program = launch();
    ASSERT_TRUE(waitUntilLaunched()) << debugLog();
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(root() / "Demo Invoices" / "messages")) {
        files.push_back(entry.path());
    }
    EXPECT_FALSE(files.empty());
    EXPECT_EQ(files.front().extension(), ".md");
    quit(*program);
}

TEST_F(ProgramTest, ASecondLaunchHandsOverToTheFirstAndExits) {
    seed();
    auto first = launch();
    ASSERT_TRUE(waitUntilLaunched()) << debugLog();

    auto second = launch();
    ASSERT_TRUE(second->waitForFinished(startTimeout.count()));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    EXPECT_NE(second->readAllStandardOutput().toStdString().find("already running"), std::string::npos);
    EXPECT_TRUE(waitForLog("window: another launch asked for a window"));
    EXPECT_EQ(first->state(), QProcess::Running);
    quit(*first);
}

TEST_F(ProgramTest, ASocketLeftByACrashedRunIsReplaced) {
    seed();
    const std::string path = LocalSocketSingleInstance::socketPath(root()).toStdString();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(std::filesystem::exists(path));

    auto program = launch();
    ASSERT_TRUE(waitUntilLaunched()) << debugLog() << program->readAllStandardError().toStdString();
    EXPECT_NE(debugLog().find("launch: replacing a stale socket at " + path), std::string::npos);
    quit(*program);
}

TEST_F(ProgramTest, ASecondLaunchFindsTheFirstByItsStorageRootAlone) {
    seed();
    auto first = launch();
    ASSERT_TRUE(waitUntilLaunched()) << debugLog();
    std::filesystem::create_symlink(root(), folder.path() / "via-link");
    std::filesystem::create_directories(folder.path() / "other-runtime");

    // Another runtime folder and session bus, none at all, and the root reached through a link:
    // still the same storage, so still the same Corvane.
    PrivateBus otherBus;
    ASSERT_TRUE(otherBus.isRunning());
    const struct {
        const char* name;
        std::function<void(QProcessEnvironment&)> change;
    } launches[] = {
        {"another runtime folder and bus",
         [&](QProcessEnvironment& environment) {
             environment.insert("XDG_RUNTIME_DIR",
                                QString::fromStdString((folder.path() / "other-runtime").string()));
             environment.insert("DBUS_SESSION_BUS_ADDRESS", otherBus.address());
         }},
        {"no runtime folder",
         [](QProcessEnvironment& environment) { environment.remove("XDG_RUNTIME_DIR"); }},
        {"the root through a link",
         [&](QProcessEnvironment& environment) {
             environment.insert("CORVANE_HOME",
                                QString::fromStdString((folder.path() / "via-link").string()));
         }},
    };
    int handedOver = 0;
    for (const auto& later : launches) {
        SCOPED_TRACE(later.name);
        QProcessEnvironment changed = environment();
        later.change(changed);
        QProcess second;
        second.setProcessEnvironment(changed);
        second.start(CORVANE_APP_BINARY, {});
        ASSERT_TRUE(second.waitForFinished(startTimeout.count()));
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        EXPECT_NE(second.readAllStandardOutput().toStdString().find("already running"), std::string::npos);
        ++handedOver;
        EXPECT_TRUE(waitUntil([&] {
            const auto log = debugLog();
            int asked = 0;
            for (auto at = log.find("window: another launch asked for a window"); at != std::string::npos;
                 at = log.find("window: another launch asked for a window", at + 1)) {
                ++asked;
            }
            return asked == handedOver;
        })) << debugLog();
    }
    EXPECT_EQ(first->state(), QProcess::Running);
    quit(*first);
}

TEST_F(ProgramTest, WithoutADisplayItSaysHowToRunItAndFails) {
    QProcessEnvironment bare = environment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        bare.remove(name);
    }
    QProcess program;
    program.setProcessEnvironment(bare);
    program.start(CORVANE_APP_BINARY, {});
    ASSERT_TRUE(program.waitForFinished(startTimeout.count()));
    EXPECT_NE(program.exitCode(), 0);
    const std::string message = program.readAllStandardError().toStdString();
    EXPECT_NE(message.find("xvfb-run"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_FALSE(std::filesystem::exists(root())) << "nothing is created without a display";
}

} // namespace
} // namespace corvane::testing
