// The real open panel and alerts, driven the way a user would on the offscreen platform.
#include "app/platform/MessageBoxAlerts.h"
#include "app/platform/WidgetFolderChooser.h"
#include "core/storage/SettingRepository.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/support/PosixLocks.h"
#include "tests/support/StorageTestDatabase.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <sqlite3.h>

#include <fstream>

namespace corvane {
namespace {

// Drives live dialogs by finding them among the application's widgets, checking their setup,
// answering them from code and comparing what the caller receives. Starting a panel returns at
// once, so the panel tests look the dialog up afterwards; running an alert blocks, so its answer
// has to be queued beforehand. The lookup skips hidden dialogs, which lets one chooser be used
// twice without finding the panel already dismissed. One test uses panels only for the file access
// they cause, to see that SQLite's locks survive it.
QFileDialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

TEST(WidgetFolderChooser, ShowsANonModalFolderPanelAndAnswersOnce) {
    testing::TemporaryDirectory folder;
    std::filesystem::create_directories(folder.path() / "Mail");
    std::ofstream(folder.path() / "notes.txt") << "x";
    WidgetFolderChooser chooser;
    std::vector<std::optional<std::filesystem::path>> answers;
    OpenPanel panel;
    panel.directory = folder.path();
    panel.prompt = "Grant Access";
    panel.message = "Click Grant Access to keep \u201cMail\u201d up to date in \u201cMail\u201d.";
    chooser.begin(panel, [&](std::optional<std::filesystem::path> chosen) { answers.push_back(chosen); });
    EXPECT_TRUE(answers.empty()) << "begin returns before the user answers";

    QFileDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowModality(), Qt::NonModal);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog)) << "no platform dialog offscreen";
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Grant Access");
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), folder.path().string());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    testing::saveScreenshot(dialog, "grant-access-panel");

    const QString mail = QString::fromStdString((folder.path() / "Mail").string());
    // The user opens "Mail" in the panel and confirms it.
    dialog->setDirectory(mail);
    // QFileDialog declares accept as protected while QDialog has it public; the call is virtual,
    // so the file dialog's override still runs. Nothing is selected inside the opened folder, so
    // the folder itself is the answer.
    static_cast<QDialog*>(dialog)->accept(); // the panel's own accept, as its button runs it
    // No events are processed in between, so the answer has to arrive during accept. The size is
    // asserted first because the next line indexes the vector.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], folder.path() / "Mail");

    // The same chooser serves a second panel, now without a starting folder.
    panel.directory.reset();
    chooser.begin(panel, [&](std::optional<std::filesystem::path> chosen) { answers.push_back(chosen); });
    ASSERT_TRUE(openDialog());
    EXPECT_EQ(openDialog()->directory().absolutePath(), QDir::homePath()) << "no folder given: home";
    openDialog()->reject();
    // Cancelling still calls the callback, with an empty optional, so a caller waiting for an
    // answer is not left hanging.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::nullopt) << "a cancelled panel answers nothing";
}

// POSIX record locks belong to the process: closing any descriptor of a file drops all the locks
// the process holds on it, even those taken through another descriptor. A panel that opens and
// closes the shared memory file would thus silently release SQLite's lock, and another client
// could then take itself for the first one and reset memory that is in use.
TEST(WidgetFolderChooser, ListingTheStorageRootLeavesTheDatabaseFilesAlone) {
    // The running program's database, with its write-ahead log and shared memory beside it.
    testing::StorageTestDatabase db;
    // The value comes first and the key second, so this stores "first" under "owner". Writing also
    // makes sure the database is in use before its locks are read.
    SettingRepository(db.pool()).set("first", "owner");
    const std::filesystem::path shm = db.paths.databaseURL().string() + "-shm";
    const auto held = testing::heldPosixLocks(shm);
    // With no lock held at the start, the later comparison would match empty with empty and prove
    // nothing.
    ASSERT_FALSE(held.empty());

    // Both modes are tried, since a panel for files and one for folders may look at the entries
    // differently.
    for (const bool folders : {true, false}) {
        SCOPED_TRACE(folders ? "a folder panel" : "a file panel");
        WidgetFolderChooser chooser;
        OpenPanel panel;
        panel.canChooseDirectories = folders;
        panel.canChooseFiles = !folders;
        panel.directory = db.paths.root;
        std::optional<std::filesystem::path> answer;
        chooser.begin(panel, [&](std::optional<std::filesystem::path> chosen) { answer = chosen; });
        QFileDialog* dialog = openDialog();
        ASSERT_TRUE(dialog);
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_TRUE(model);
        const QString root = QString::fromStdString(db.paths.root.string());
        // Every entry listed with its icon and type, as the panel draws them.
        ASSERT_TRUE(testing::waitUntil([&] {
            // The model fills in the background, so the index is looked up afresh at each poll.
            // Requiring three rows keeps an empty or barely started listing from passing as
            // complete.
            const QModelIndex parent = model->index(root);
            return parent.isValid() && !model->canFetchMore(parent) && model->rowCount(parent) >= 3;
        })) << "the panel lists the storage root";
        const QModelIndex parent = model->index(root);
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex entry = model->index(row, 0, parent);
            // Icon and type are asked for explicitly because working them out is what could make
            // Qt open a file; rows never painted would otherwise go untested.
            model->fileIcon(entry);
            model->type(entry);
            model->data(entry, Qt::DecorationRole);
        }
        // Lets work queued by those queries run before the locks are compared.
        QApplication::processEvents();
        testing::saveScreenshot(dialog,
                                folders ? "folder-panel-on-storage-root" : "file-panel-on-storage-root");
        dialog->reject();
        // Compared after the panel is dismissed, so files closed at that point count too, and
        // against the locks from before the first panel in both rounds.
        EXPECT_EQ(testing::heldPosixLocks(shm), held) << "something opened and closed the database's files";
    }

    // Another SQLite client (the command-line tool) reads and writes; the program's data stays.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.paths.databaseURL().c_str(), &other), SQLITE_OK);
    // Waits up to 5000 milliseconds for a lock held by the pool instead of failing at once as
    // busy.
    sqlite3_busy_timeout(other, 5000);
    EXPECT_EQ(sqlite3_exec(other, "SELECT count(*) FROM settings", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "INSERT INTO settings(key, value) VALUES('tool', 'second')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    // Writing through the pool after the other client has closed shows that the program's own
    // connections still work. The three reads then cover a value from before the panels, the other
    // client's and this last one.
    SettingRepository(db.pool()).set("again", "owner2");
    EXPECT_EQ(SettingRepository(db.pool()).value("owner"), "first");
    EXPECT_EQ(SettingRepository(db.pool()).value("tool"), "second");
    EXPECT_EQ(SettingRepository(db.pool()).value("owner2"), "again");
}

// The result of an alert is the position of the chosen button in the alert's list: here 0 for "Use
// Anyway" and 1 for "Cancel". The text carries a bold tag on purpose, to show that it reaches the
// user literally.
TEST(MessageBoxAlerts, MapsTheButtonsToTheirOrderAndEscapeToTheLast) {
    MessageBoxAlerts alerts;
    const Alert alert{Alert::Style::warning,
                      "This folder isn\u2019t empty",
                      "\u201cMail\u201d already contains 2 items. <b>Corvane</b> will add its own read-only "
                      "markdown files alongside them.",
                      {"Use Anyway", "Cancel"}};
    const struct {
        const char* name;
        std::function<void(QMessageBox&, QPushButton&)> answer;
        int expected;
    } cases[] = {
        {"first button", [](QMessageBox&, QPushButton& first) { first.click(); }, 0},
        {"Return", [](QMessageBox& box, QPushButton&) { QTest::keyClick(&box, Qt::Key_Return); }, 0},
        {"Escape", [](QMessageBox& box, QPushButton&) { QTest::keyClick(&box, Qt::Key_Escape); }, 1},
    };
    for (const auto& c : cases) {
        bool checked = false;
        // Running the alert blocks in its own event loop, so the answer is queued first; the zero
        // timer fires once that loop is turning and the box is the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                ADD_FAILURE() << c.name << ": no alert shown";
                return;
            }
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            QTextDocument shown;
            // The informative text is parsed as HTML and read back as plain text. Had the tags
            // been passed on unescaped, "<b>Corvane</b>" would come back as "Corvane" and differ
            // from the original.
            shown.setHtml(box->informativeText());
            EXPECT_EQ(shown.toPlainText(), alert.informative) << "names are never read as markup";
            QPushButton* useAnyway = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == "Use Anyway") {
                    useAnyway = qobject_cast<QPushButton*>(button);
                }
            }
            if (!useAnyway) {
                ADD_FAILURE() << c.name << ": no \"Use Anyway\" button";
                // Closes the box so that the blocked call returns and the test fails instead of
                // hanging.
                box->reject();
                return;
            }
            EXPECT_EQ(box->buttonRole(useAnyway), QMessageBox::AcceptRole);
            // Return presses the default button, which is what the second case relies on.
            EXPECT_EQ(box->defaultButton(), useAnyway);
            if (!checked) {
                testing::saveScreenshot(box, "alert-folder-not-empty");
            }
            checked = true;
            c.answer(*box, *useAnyway);
        });
        EXPECT_EQ(alerts.run(alert), c.expected) << c.name;
        // A matching number alone could come from an alert that never showed the expected box;
        // this confirms that the checks above ran.
        EXPECT_TRUE(checked) << c.name;
    }
}

} // namespace
} // namespace corvane
