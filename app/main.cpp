// Corvane's desktop application: checks for a display, hands over to a Corvane already running
// on the same storage root, then builds the application over the Linux ports and runs it.
#include "app/platform/DesktopSystemEvents.h"
#include "app/platform/DesktopUrlOpener.h"
#include "app/platform/FreedesktopFileManagerReveal.h"
#include "app/platform/FreedesktopNotifier.h"
#include "app/platform/LocalSocketSingleInstance.h"
#include "app/platform/MessageBoxAlerts.h"
#include "app/platform/RevealingFileManager.h"
#include "app/platform/SystemTrayIcon.h"
#include "app/platform/UnixTerminationRequests.h"
#include "app/platform/WidgetFolderChooser.h"
#include "app/platform/XdgDesktopOpener.h"
#include "app/state/ApplicationVersion.h"
#include "app/state/AppSettings.h"
#include "app/state/GoogleEndpointOverride.h"
#include "app/ui/conversation/MessageFilePreviewPanel.h"
#include "app/ui/conversation/MessageWebProfile.h"
#include "app/ui/conversation/ThreadWindow.h"
#include "app/ui/shell/CorvaneApp.h"
#include "core/auth/TokenStores.h"
#include "core/platform/AllocatorArenas.h"
#include "core/platform/OpenSsl.h"
#include "core/storage/StoragePaths.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool hasDisplay() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

// A launch that can't go on says why on standard error, for a terminal, and in a dialog, for
// whoever started it from the desktop.
int failToStart(const QString& reason) {
    std::fprintf(stderr, "corvane: %s\n", reason.toLocal8Bit().constData());
    corvane::MessageBoxAlerts().run({.style = corvane::Alert::Style::warning,
                                     .message = QObject::tr("Corvane can\u2019t start"),
                                     .informative = reason,
                                     .buttons = {QObject::tr("Quit")}});
    return 1;
}

bool hasArgument(int argc, char** argv, const char* wanted) {
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], wanted) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    // Before any thread starts: tree writes spread over many threads would otherwise leave
    // freed memory in dozens of allocator arenas.
    boundAllocatorArenas();
    // Before Qt or a worker can start OpenSSL with its clean-up at exit.
    openSsl::start();
    if (!hasDisplay()) {
        std::fprintf(stderr,
                     "corvane: no display found (DISPLAY and WAYLAND_DISPLAY are unset); run Corvane in a "
                     "desktop session, or under xvfb-run.\n");
        return 1;
    }
    QApplication::setOrganizationName(AppSettings::organisationName);
    QApplication::setApplicationName(AppSettings::applicationName);
    QApplication::setApplicationVersion(applicationVersion());
    QApplication::setDesktopFileName("dev.marrowby.Corvane");
    // The web engine of the message pages needs both before the application object exists.
    registerMessagePageScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Desktops without a full icon theme still find the symbolic icons Corvane uses.
    QIcon::setFallbackThemeName("Adwaita");
    if (QIcon::themeName().isEmpty()) {
        QIcon::setThemeName("Adwaita");
    }
    QApplication::setWindowIcon(
        QIcon::fromTheme("dev.marrowby.Corvane", QIcon::fromTheme("mail-send-receive")));

    const Environment environment = processEnvironment();
    const StorageLocation location = StorageLocation::resolve(environment);
    LocalSocketSingleInstance singleInstance(location.root);
    switch (singleInstance.claim()) {
    case SingleInstance::Claim::handedOver:
        std::fprintf(stdout, "corvane: already running on %s; its window was brought forward.\n",
                     location.root.c_str());
        return 0;
    case SingleInstance::Claim::failed:
        return failToStart(singleInstance.failureDescription());
    case SingleInstance::Claim::primary:
        break;
    }

    // Tests point Google's endpoints at a stand-in on loopback; nothing else can change them.
    const std::optional<GoogleEndpoints> googleStandIn = GoogleEndpointOverride::fromEnvironment(environment);
    AccountRoutingGmailService::RealServiceFactory gmailFactory;
    if (googleStandIn) {
        gmailFactory = GoogleEndpointOverride::gmailFactory(*googleStandIn, location);
    }

    SystemTrayIcon tray;
    UnixTerminationRequests termination;
    FreedesktopNotifier notifier;
    DesktopSystemEvents systemEvents;
    CorvaneApp app({.tray = tray,
                    .singleInstance = singleInstance,
                    .termination = termination,
                    .notifier = &notifier,
                    .systemEvents = &systemEvents},
                   {.launchedAtLogin = hasArgument(argc, argv, "--autostart"),
                    .environment = {.variables = environment, .gmailFactory = std::move(gmailFactory)},
                    .tokenStore = TokenStores::makeDefault(location)});
    DesktopUrlOpener browser;
    FreedesktopFileManagerReveal fileManager;
    WidgetFolderChooser folderChooser;
    MessageBoxAlerts alerts;
    app.launchStatus().actionRequests().setUserActionPorts(
        {.browser = &browser,
         .fileManager = &fileManager,
         .folderChooser = &folderChooser,
         .alerts = &alerts,
         .navigation = &app.navigation(),
         .mainWindows = &app.mainWindows(),
         .google = googleStandIn.value_or(GoogleEndpoints{})});
    XdgDesktopOpener desktop;
    ConversationWindows conversations(app.launchStatus(), desktop);
    app.setConversationWindows(&conversations);
    RevealingFileManager messageFiles(fileManager);
    app.setMailColumnPorts(
        {.conversations = nullptr,
         .fileManager = &messageFiles,
         .makeQuickLook = [&conversations](QWidget* anchor, const std::filesystem::path& outputFolder) {
             return std::unique_ptr<QuickLookPanel>(
                 std::make_unique<MessageFilePreviewPanel>(conversations.web(), anchor, outputFolder));
         }});
    QObject::connect(&app, &CorvaneApp::quitApproved, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    app.launch();
    return QApplication::exec();
}
