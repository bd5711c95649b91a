// A person's whole road through the real program, driven through its widgets: the first run and
// the Google client installed in Settings, an account signed in through the browser, a label
// mirrored into a Smart Folder and its files, a conversation window, a sync after Gmail changes,
// a sign-out and its fix, a rename and a removal, Quit from the tray and a second launch; and the
// demo account `make run` starts with. Only Google, the browser and the desktop are stood in for.
#include "tests/support/FileContents.h"
#include "tests/walkthrough/GoogleWalkthroughStandIn.h"
#include "tests/walkthrough/NotificationServerStandIn.h"
#include "tests/walkthrough/WalkthroughSession.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>

namespace corvane::testing {
namespace {

constexpr const char* clientId = "walkthrough.apps.googleusercontent.com";
constexpr const char* email = "ada@example.com";

QString dump(const QStringList& texts) {
    return "[" + texts.join(" | ") + "]";
}

// A message received `daysAgo` days before now.
TestMailMessage mail(std::string id, std::vector<std::string> labels, int daysAgo, std::string subject) {
    const QDateTime received = QDateTime::currentDateTimeUtc().addDays(-daysAgo);
    TestMailMessage message;
    message.id = id;
    message.threadId = "thread-" + id;
    message.labelIds = std::move(labels);
    message.internalDateMs = received.toMSecsSinceEpoch();
    message.from = "Grace Hopper <grace@example.com>";
    message.to = email;
    message.subject = std::move(subject);
    message.date = received.toString(Qt::RFC2822Date).toStdString();
    message.textBody = "Hello Ada,\n\nthe receipt for " + message.subject + " is attached.\n";
    return message;
}

// The finished files under the folder with this extension (hidden files being written left out).
std::vector<std::filesystem::path> writtenFiles(const std::filesystem::path& folder,
                                                const std::string& extension) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file() && entry.path().extension() == extension &&
            !entry.path().filename().string().starts_with(".")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every path under the folder, for failure messages.
std::string listing(const std::filesystem::path& folder) {
    std::string text;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        text += std::filesystem::relative(entry.path(), folder).string() + "\n";
    }
    return text.empty() ? "(nothing under " + folder.string() + ")" : text;
}

class WalkthroughTest : public ::testing::Test {
protected:
    WalkthroughTest() {
        google.gmail.addLabel("INBOX", "INBOX", "system");
        google.gmail.addLabel("Label_Receipts", "Receipts");
        google.gmail.addLabel("Label_Travel", "Travel");
        TestMailMessage tickets = mail("m1", {"INBOX", "Label_Receipts"}, 5, "Train tickets");
        tickets.attachments.push_back({"a1", "ticket.pdf", "application/pdf", "%PDF-1.4 ticket"});
        tickets.htmlBody =
            "<p>Hello Ada,</p><p>the receipt for <b>Train tickets</b> is attached.</p><img src=\"" +
            google.baseURL() + "tracker.png\" alt=\"\">";
        google.gmail.putMessage(tickets);
        google.gmail.putMessage(mail("m2", {"Label_Receipts"}, 10, "Hotel stay"));
        // Older than the Smart Folder's date condition lets in.
        google.gmail.putMessage(mail("m4", {"Label_Receipts"}, 200, "Old bicycle"));
        google.gmail.putMessage(mail("m3", {"INBOX", "Label_Travel"}, 3, "Itinerary"));
        session.setAuthorizationPage(google.authorizationPage());
    }

    ~WalkthroughTest() override {
        if (HasFailure()) {
            std::cerr << session.programOutput() << std::endl;
        }
    }

    AppDriver& app() { return session.driver(); }

    // Settings from the tray's menu, its Google OAuth page, Import JSON… and the file chooser.
    void installClientThroughSettings() {
        const std::string clientFile = R"({"installed":{"client_id":")" + std::string(clientId) +
                                       R"(","client_secret":"walkthrough-secret"}})";
        std::ofstream(session.home() / "client_secret.json") << clientFile;
        app().chooseMenuItem({{"name", "menuBarMenu"}}, "settings");
        app().waitFor(settings);
        app().clickTab({{"window", "Settings"}, {"class", "QTabBar"}}, "Google OAuth");
        app().click({{"window", "Settings"}, {"text", "Import JSON…"}});
        const QJsonObject fileName{{"name", "fileNameEdit"}};
        app().waitFor(fileName);
        app().type(fileName, "client_secret.json");
        app().key(fileName, "Return");
        app().waitFor({{"window", "Settings"}, {"class", "QLineEdit"}, {"text", clientId}});
        app().click({{"window", "Settings"}, {"text", "Save"}});
        app().waitFor({{"window", "Settings"}, {"text", "Saved"}});
        app().screenshot(settings, "02-google-client-saved");
        EXPECT_NE(fileContents(session.root() / "config" / "google_oauth_client.json").find(clientId),
                  std::string::npos);
        app().closeWindow(settings);
        app().waitUntilGone(settings);
    }

    // The sign-in button; the browser stand-in answers Google's page.
    void signInThroughTheBrowser() {
        app().click({{"name", "firstRunSignIn"}, {"text", "Sign In…"}});
        app().waitFor({{"name", "sidebarList"}, {"row", email}});
        const std::vector<std::string> opened = session.openedAddresses();
        ASSERT_FALSE(opened.empty());
        EXPECT_TRUE(opened.front().starts_with("https://accounts.google.com/o/oauth2/v2/auth?"))
            << opened.front();
        EXPECT_NE(opened.front().find(std::string("client_id=") + clientId), std::string::npos)
            << opened.front();
        EXPECT_NE(opened.front().find("gmail.readonly"), std::string::npos) << opened.front();
    }

    // The account's labels with their conversation counts, once Gmail has answered.
    void expectLabelsWithCounts() {
        app().clickRow(sidebar, email);
        for (const char* row : {"Receipts\t3", "Travel\t1", "Inbox\t2"}) {
            app().waitFor({{"name", "labelGrid"}, {"row", row}, {"rowContains", true}});
        }
    }

    void quitFromTray() {
        app().chooseMenuItem({{"name", "menuBarMenu"}}, "Quit Corvane", true);
        EXPECT_EQ(session.waitForExit(), 0) << session.programOutput();
        EXPECT_TRUE(lockIsFree()) << "app.lock is still held after the program ended";
    }

    // The dialog of a launch that could not start, once it shows: what it says, also on standard
    // error. Its Quit ends the program with 1.
    QString startFailureDialog(const QString& screenshot) {
        const QJsonObject dialog{{"window", "QMessageBox"}};
        app().waitFor({{"window", "QMessageBox"}, {"text", "Corvane can\u2019t start"}});
        const QString texts = app().texts(dialog).join("\n");
        app().screenshot(dialog, screenshot);
        app().click({{"window", "QMessageBox"}, {"text", "Quit"}});
        EXPECT_EQ(session.waitForExit(), 1) << session.programOutput();
        return texts;
    }

    bool lockIsFree() const {
        const int lock = ::open(session.lockFile().c_str(), O_RDWR | O_CLOEXEC);
        const bool free = lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        if (lock >= 0) {
            ::close(lock);
        }
        return free;
    }

    const QJsonObject mainWindow{{"window", "corvane::MainWindow"}};
    const QJsonObject settings{{"window", "Settings"}};
    const QJsonObject sidebar{{"name", "sidebarList"}};
    const QJsonObject labelGrid{{"name", "labelGrid"}};
    GoogleWalkthroughStandIn google{email};
    WalkthroughSession session;
    NotificationServerStandIn notifications{session.busAddress()};
};

// Steps follow the order a person takes; screenshots are numbered by them.
TEST_F(WalkthroughTest, APersonsRoadThroughTheProgram) {
    // 1. First launch: the setup, and the OAuth client installed from its JSON file in Settings.
    session.launch(google.baseURL());
    const QJsonObject firstRun{{"name", "firstRun"}};
    app().waitFor(firstRun);
    EXPECT_TRUE(app().texts(firstRun).contains("Set up Corvane"))
        << dump(app().texts(firstRun)).toStdString();
    app().screenshot(firstRun, "01-first-run");
    installClientThroughSettings();

    // 2. Add the Gmail account: the account and its labels appear in the sidebar, with counts.
    signInThroughTheBrowser();
    app().screenshot(mainWindow, "03-signed-in");
    expectLabelsWithCounts();
    app().screenshot(mainWindow, "04-account-labels");

    // 3. Mirror a label into a new Smart Folder from the label grid: the editor opens on it; an
    // output folder, a date condition, Formatted Markdown with attachments and .eml, Create.
    app().clickRowButton(labelGrid, "Receipts", 2, 12);
    app().clickRow({{"window", "smartFolderChooser"}, {"class", "QListView"}}, "New Smart Folder…");
    app().waitFor({{"name", "editorTitle"}, {"text", "Receipts"}});
    std::filesystem::create_directories(session.home() / "Receipts");
    app().click({{"name", "locationChooseButton"}});
    app().waitFor({{"name", "fileNameEdit"}});
    app().type({{"name", "fileNameEdit"}}, "Receipts");
    app().key({{"name", "fileNameEdit"}}, "Return");
    app().waitUntilGone({{"window", "QFileDialog"}});
    // "And" opens the new row's label picker a moment later; a label picked there, the row's kind
    // menu makes it a date condition (a row left empty goes away when its picker closes).
    app().click({{"window", "corvane::MainWindow"}, {"class", "QPushButton"}, {"text", "And"}});
    const QJsonObject labelPicker{{"window", "corvane::LabelPickerPopover"}, {"class", "QListView"}};
    app().waitFor(labelPicker);
    app().clickRow(labelPicker, "Travel");
    app().waitUntilGone(labelPicker);
    app().click({{"window", "corvane::MainWindow"},
                 {"class", "corvane::RuleMenuButton"},
                 {"name", "ruleKindMenu"},
                 {"index", 1}});
    app().chooseOpenMenuItem("Date Received");
    app().waitFor({{"window", "corvane::MainWindow"}, {"textContains", "90 days"}});
    app().chooseInComboBox({{"name", "outputFormatPicker"}}, "Formatted Markdown");
    app().click({{"name", "outputAttachmentsSwitch"}});
    app().click({{"name", "outputEmlSwitch"}});
    app().screenshot(mainWindow, "05-editor");
    // Gmail fails a third of the requests while the Smart Folder fills: the retries carry it through.
    google.gmail.setServerErrorEvery(3);
    app().click({{"name", "editorSaveButton"}, {"text", "Create"}});
    app().waitFor({{"name", "editorEditButton"}});
    const std::filesystem::path output = session.home() / "Receipts";
    ASSERT_TRUE(QTest::qWaitFor([&] { return writtenFiles(output, ".md").size() == 2; }, 60000))
        << listing(output);
    google.gmail.setServerErrorEvery(0);
    app().screenshot(mainWindow, "06-smart-folder");
    // Every file is whole: its front matter, then the message's text.
    for (const auto& file : writtenFiles(output, ".md")) {
        const std::string text = fileContents(file);
        EXPECT_TRUE(text.starts_with("---\n")) << file;
        EXPECT_NE(text.find("is attached."), std::string::npos) << file << ":\n" << text;
    }
    for (const auto& file : writtenFiles(output, ".md")) {
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::owner_write,
                  std::filesystem::perms::none)
            << file << " can be written";
    }
    EXPECT_TRUE(std::filesystem::exists(output / "attachments" / "thread-m1" / "ticket.pdf"))
        << listing(output);
    EXPECT_TRUE(QTest::qWaitFor([&] { return writtenFiles(output, ".eml").size() == 2; }, 60000))
        << "no .eml beside each message: " << listing(output);

    // 4. Open a conversation from the list with Return: its window shows the message, in each
    // view mode, and its page never reached beyond its own scheme (the remote image stays unasked).
    const QJsonObject conversations{{"name", "conversationList"}};
    app().waitFor({{"name", "conversationList"}, {"row", "Train tickets"}, {"rowContains", true}});
    app().send(
        {{"cmd", "click"}, {"widget", conversations}, {"row", "Train tickets"}, {"rowContains", true}});
    app().key(conversations, "Return");
    const QJsonObject conversation{{"window", "Train tickets"}};
    const QJsonObject loadedPage{
        {"window", "Train tickets"}, {"text", "Message"}, {"minHeight", 60}, {"painted", true}};
    app().waitFor(loadedPage);
    const QStringList header = app().texts(conversation);
    for (const char* shown : {"Train tickets", "Grace Hopper", "grace@example.com", "ticket.pdf"}) {
        EXPECT_TRUE(header.contains(shown)) << shown << " is not in " << dump(header).toStdString();
    }
    app().screenshot(conversation, "07-conversation");
    app().click({{"window", "Train tickets"}, {"class", "QToolButton"}, {"text", "Raw"}});
    app().waitFor({{"window", "Train tickets"}, {"textContains", "subject: Train tickets"}});
    app().screenshot(conversation, "07-conversation-raw");
    app().click({{"window", "Train tickets"}, {"class", "QToolButton"}, {"text", "Rendered"}});
    app().waitFor(loadedPage);
    EXPECT_EQ(google.requestsFor("/tracker.png"), 0u) << "the message page loaded a remote image";
    app().closeWindow(conversation);

    // 5. Gmail gains a message, loses one and relabels one, and the user drops a file of their own
    // into the folder; coming back to Corvane's window syncs: the files follow, the user's stays.
    const std::filesystem::path messages = output / "messages";
    std::ofstream(messages / "my notes.txt") << "mine";
    google.gmail.putMessage(mail("m5", {"Label_Receipts"}, 1, "Museum tickets"));
    google.gmail.deleteMessage("m2");
    google.gmail.applyLabel("m3", "Label_Receipts");
    const auto followed = [&] {
        std::string names;
        for (const auto& file : writtenFiles(messages, ".md")) {
            names += file.filename().string();
        }
        return names.find("[m1]") != std::string::npos && names.find("[m3]") != std::string::npos &&
               names.find("[m5]") != std::string::npos && names.find("[m2]") == std::string::npos;
    };
    // The next pass (every 30 seconds, or at once when the folder changes on disk) catches up.
    (void)QTest::qWaitFor(followed, 60000);
    EXPECT_TRUE(followed()) << listing(output);
    EXPECT_EQ(fileContents(messages / "my notes.txt"), "mine");
    app().clickRow(sidebar, "Receipts");
    app().waitFor({{"name", "conversationList"}, {"row", "Museum tickets"}, {"rowContains", true}});
    app().screenshot(mainWindow, "09-after-sync");

    // 6. Google signs the account out (401 from Gmail, invalid_grant from the token endpoint):
    // the next sync says so in the notification centre and on the desktop; its fix signs in again.
    google.signOut();
    // Away from Corvane (its window minimised), the next pass reports it on the desktop. The
    // offscreen session shows no tray, and without one closing the last window would quit.
    app().minimizeWindow(mainWindow);
    const auto notified = [&] { return !notifications.shown().empty(); };
    ASSERT_TRUE(QTest::qWaitFor(notified, 60000)) << "no desktop notification of the sign-out";
    const NotificationServerStandIn::Shown& shown = notifications.shown().front();
    EXPECT_EQ(shown.summary, QString("Signed out of ") + email);
    EXPECT_TRUE(shown.actions.contains("Reconnect…")) << shown.actions.join(", ").toStdString();
    app().chooseMenuItem({{"name", "menuBarMenu"}}, "open");
    app().waitFor(sidebar);
    app().click({{"name", "notificationsBell"}});
    const QJsonObject signedOut{{"name", "title"}, {"text", QString("Signed out of ") + email}};
    app().waitFor(signedOut);
    app().screenshot(signedOut, "13-signed-out-in-the-centre");
    const std::size_t signInsBefore = google.signIns();
    app().click({{"name", "fix"}, {"text", "Reconnect…"}});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return google.signIns() > signInsBefore && !google.isSignedOut(); }, 60000))
        << "the fix did not sign in again through the browser";
    // Reconnected: the report leaves the centre.
    if (app().find({{"name", "notificationsBell"}}).isEmpty() || app().find(signedOut).isEmpty()) {
        app().click({{"name", "notificationsBell"}});
    }
    app().waitUntilGone(signedOut);
    app().key({{"window", "corvane::MainWindow"}}, "Escape");

    // 7. Rename the Smart Folder inline in the sidebar, then remove it: its files stay, as the
    // confirmation says, and so does the user's own.
    app().rightClickRow(sidebar, "Receipts");
    app().chooseOpenMenuItem("Rename");
    const QJsonObject nameField{
        {"window", "corvane::MainWindow"}, {"class", "QLineEdit"}, {"text", "Receipts"}};
    app().waitFor(nameField);
    app().key(nameField, "Ctrl+A");
    app().type(nameField, "Trips");
    app().key({{"window", "corvane::MainWindow"}, {"class", "QLineEdit"}, {"text", "Trips"}}, "Return");
    app().waitFor({{"name", "sidebarList"}, {"row", "Trips"}});
    app().screenshot(mainWindow, "10-renamed");
    app().rightClickRow(sidebar, "Trips");
    app().chooseOpenMenuItem("Remove Smart Folder");
    const QJsonObject confirmation{{"window", "QMessageBox"}, {"text", "Remove Smart Folder"}};
    app().waitFor(confirmation);
    app().screenshot(confirmation, "11-remove-confirmation");
    app().click(confirmation);
    app().waitUntilGone({{"name", "sidebarList"}, {"row", "Trips"}});
    EXPECT_EQ(writtenFiles(messages, ".md").size(), 3u) << listing(output);
    EXPECT_EQ(fileContents(messages / "my notes.txt"), "mine");

    // 8. Quit from the tray's menu: the process ends with 0 and lets go of its lock; the next
    // launch opens on the same account.
    quitFromTray();
    session.launch(google.baseURL());
    app().waitFor({{"name", "sidebarList"}, {"row", email}});
    app().clickRow(sidebar, email);
    // Receipts gained the new and the relabelled conversation and lost the deleted one.
    app().waitFor({{"name", "labelGrid"}, {"row", "Receipts\t4"}, {"rowContains", true}});
    app().screenshot(mainWindow, "12-second-launch");
    quitFromTray();
}

// The `make run` profile: the demo account seeded instead of a Google account.
TEST_F(WalkthroughTest, TheDemoAccountsSmartFolderHasItsFilesAfterLaunch) {
    session.seedDemoAccount();
    session.launch();
    app().waitFor({{"name", "sidebarList"}, {"row", "Demo Invoices"}});
    const std::filesystem::path messages = session.root() / "Demo Invoices" / "messages";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::error_code error;
            return !std::filesystem::is_empty(messages, error) && !error;
        },
        60000))
        << "no files appeared in " << messages;
    // Files being written are hidden temporary files beside the finished ones.
    for (const auto& entry : std::filesystem::directory_iterator(messages)) {
        if (!entry.path().filename().string().starts_with(".")) {
            EXPECT_EQ(entry.path().extension(), ".md") << entry.path();
        }
    }
    app().clickRow(sidebar, "Demo Invoices");
    app().waitFor({{"name", "conversationList"}, {"row", "June platform invoice"}, {"rowContains", true}});
    app().screenshot(mainWindow, "20-demo-account");
    quitFromTray();
}

// Launches that can't start say why in a dialog as well as on standard error, and start nothing.
TEST_F(WalkthroughTest, AStorageRootOnAReadOnlyDiskIsExplainedAndNotTakenForARunningCopy) {
    if (!session.launchOnReadOnlyRoot()) {
        GTEST_SKIP() << "this process may not mount a read-only folder";
    }
    const QString dialog = startFailureDialog("30-read-only-storage-root");
    const QString root = QString::fromStdString(session.root().string());
    for (const QString& part :
         {"Corvane can\u2019t write to its storage folder \u201C" + root + "\u201D.",
          "Couldn\u2019t create the folder \u201C" + root + "/locks\u201D: Read-only file system.",
          QString("Its disk is mounted read-only: mount it with write access, or set CORVANE_HOME to a "
                  "folder Corvane can write to, then start Corvane again.")}) {
        EXPECT_TRUE(dialog.contains(part)) << part.toStdString() << " in " << dialog.toStdString();
        EXPECT_NE(session.programOutput().find(part.toStdString()), std::string::npos)
            << session.programOutput();
    }
    EXPECT_FALSE(dialog.contains("already running")) << dialog.toStdString();
    EXPECT_TRUE(std::filesystem::is_empty(session.root()));
}

TEST_F(WalkthroughTest, AProgramHoldingThePresenceLockWithoutAnsweringKeepsASecondEngineFromStarting) {
    session.seedDemoAccount();
    std::filesystem::create_directories(session.lockFile().parent_path());
    const int lock = ::open(session.lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    session.launch();
    const QString dialog = startFailureDialog("31-running-copy-not-answering");
    for (const std::string& part : {std::string("already running"), session.lockFile().string()}) {
        EXPECT_TRUE(dialog.contains(QString::fromStdString(part))) << part << " in " << dialog.toStdString();
        EXPECT_NE(session.programOutput().find(part), std::string::npos) << session.programOutput();
    }
    EXPECT_EQ(fileContents(session.root() / "debug.log").find("tree-sync: "), std::string::npos)
        << "no engine ran";
    ::close(lock);
}

} // namespace
} // namespace corvane::testing
