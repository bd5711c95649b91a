// The folder-access walkthrough over a real database and real folders; the fake folder chooser
// answers the open panels.
#include "app/ui/settings/FolderAccessWalkthroughSheet.h"

#include "app/actions/FolderAccessActions.h"
#include "app/platform/FakeFolderChooser.h"
#include "app/state/LaunchStatus.h"
#include "app/ui/kit/ThemeIcon.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/app/support/StoredSmartFolder.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

class FolderAccessWalkthroughSheetTest : public ::testing::Test {
protected:
    // This runs once, before any fixture object is built, so the icon theme is settled before the
    // first window asks for an icon.
    static void SetUpTestSuite() { useFallbackIconTheme(); }

    FolderAccessWalkthroughSheetTest() {
        fixture.state->actionRequests().setUserActionPorts({.folderChooser = &chooser});
        fixture.start();
        window.resize(800, 500);
        window.show();
    }

    // Creating a folder that already exists is no error, so a test can call this again with the
    // same name to get the path it expects to see.
    fs::path folder(const std::string& name) const {
        const auto path = fixture.folder.path() / name;
        fs::create_directories(path);
        return path;
    }
    // The record goes straight into the database, behind the state's back; open() refreshes the
    // snapshot to make it known. The returned record supplies the id that marks it as needing
    // access.
    MappingRecord store(const std::string& name, std::optional<fs::path> path) {
        return storeSmartFolder(fixture.state->storage().database()->dbPool(), name, path);
    }
    // Stores the Smart Folders, marks them as needing access and opens the walkthrough.
    FolderAccessWalkthroughSheet& open(const std::vector<MappingRecord>& needing) {
        await(fixture.state->snapshotReads().refreshSnapshot());
        // The ids are added to whatever the set already holds, so a second open() in one test
        // starts from what the first one left behind. No folder is probed here: a listed folder
        // may well be accessible.
        fixture.state->outputFolders().editOutputFolderAccessNeededMappingIds([&](auto& ids) {
            for (const auto& mapping : needing) {
                ids.insert(mapping.id);
            }
        });
        // The presenter reacts to this flag within the call, which is why the sheet is checked
        // without waiting. EXPECT is used because the ASSERT macros can return only from a void
        // function.
        fixture.state->outputFolders().setShowFolderAccessWalkthrough(true);
        EXPECT_TRUE(presenter.sheet());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(presenter.sheet()));
        return *presenter.sheet();
    }
    // Joins all labels of a row in child order, giving "Second | /tmp/x/Second" for a row with a
    // name and a location, so a test can check the name by the start of the text.
    QStringList rowTexts(FolderAccessWalkthroughSheet& sheet) {
        QStringList texts;
        for (QWidget* row : sheet.rows()) {
            QStringList labels;
            for (QLabel* label : row->findChildren<QLabel*>()) {
                labels.append(label->text());
            }
            texts.append(labels.join(" | "));
        }
        return texts;
    }
    // A row's Smart Folders, the folder it stands for (its location's tooltip), the location as
    // shown, and whether the whole path would take less than half the location's width.
    struct Row {
        QString names;
        QString path;
        QString shown;
        // The underscore is there because short is a keyword.
        bool short_ = false;
    };
    // A row that lacks either label fails the test and is left out, so the result can be shorter
    // than sheet.rows(). Callers check the size before they index it.
    std::vector<Row> rowsOf(FolderAccessWalkthroughSheet& sheet) {
        std::vector<Row> found;
        for (QWidget* row : sheet.rows()) {
            auto* names = row->findChild<QLabel*>("names");
            auto* location = row->findChild<QLabel*>("location");
            EXPECT_TRUE(names && location);
            if (names && location) {
                // The tooltip is the only place that holds the full path when the label shows a
                // shortened one.
                const QString path = location->toolTip();
                // The factor of two leaves a margin for padding: in a label 300 pixels wide, a
                // path counts as short only below 150. Paths between half and full width may be
                // shown either way.
                found.push_back({names->text(), path, location->text(),
                                 2 * location->fontMetrics().horizontalAdvance(path) < location->width()});
            }
        }
        return found;
    }
    // Whether `shown` is `path` whole, or cut once in the middle with "…" and both ends kept.
    static bool isPathOrItsMiddleCut(const QString& shown, const QString& path) {
        if (shown == path) {
            return true;
        }
        const QStringList ends = shown.split(QChar(0x2026));
        // For the path "/tmp/abc/Mail", the text "/tmp/a…/Mail" splits into ends of 6 and 5
        // characters, and 11 is less than 13, so it passes. The length test rejects ends that
        // overlap and a mark that replaces nothing; a second mark would give three parts.
        return ends.size() == 2 && !ends[0].isEmpty() && !ends[1].isEmpty() && path.startsWith(ends[0]) &&
               path.endsWith(ends[1]) && ends[0].size() + ends[1].size() < path.size();
    }
    // Both sides have to agree: the presenter has dropped its sheet and the state no longer asks
    // for one.
    bool closed() {
        return !presenter.sheet() && !fixture.state->outputFolders().showFolderAccessWalkthrough();
    }

    StateTestFixture fixture;
    FakeFolderChooser chooser;
    QWidget window;
    // Declared last because it is built from the state and the window, and so it is also destroyed
    // before them.
    FolderAccessWalkthroughPresenter presenter{*fixture.state, &window};
};

TEST_F(FolderAccessWalkthroughSheetTest, ListsEachFolderOnceWithItsSmartFoldersAndCountsThem) {
    // Below the temporary folder this path is already 116 characters long. In a sheet 520 pixels
    // wide that leaves under 4.5 pixels a character, so it has to be shortened whatever the
    // temporary folder is called.
    const auto deep = folder("Archive/" + std::string(12, 'x') + "/" + std::string(40, 'y') + "/" +
                             std::string(40, 'z') + "/Receipts 2024");
    // Four Smart Folders share three folders. They are stored out of alphabetical order on
    // purpose: "Work" before "Home" and "Trips" before "Receipts", while the rows and the names
    // within a row are expected sorted.
    auto& sheet = open({store("Work", folder("Mail")), store("Home", folder("Mail")),
                        store("Trips", folder("Trips")), store("Receipts", deep)});
    EXPECT_EQ(sheet.title()->text(), "Corvane can\u2019t read or write 3 folders");
    // However long the temporary folder's path, each folder is one row that holds its whole path.
    const std::vector<Row> rows = rowsOf(sheet);
    ASSERT_EQ(rows.size(), 3u);
    const auto path = [](const fs::path& folder) { return QString::fromStdString(folder.string()); };
    const std::pair<QString, QString> expected[] = {
        {"Home, Work", path(folder("Mail"))}, {"Receipts", path(deep)}, {"Trips", path(folder("Trips"))}};
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(rows[index].names, expected[index].first);
        EXPECT_EQ(rows[index].path, expected[index].second);
        EXPECT_TRUE(isPathOrItsMiddleCut(rows[index].shown, rows[index].path))
            << rows[index].shown.toStdString();
        // The temporary folder's length differs between machines, so showing the whole path is
        // demanded only where it clearly fits.
        if (rows[index].short_) {
            EXPECT_EQ(rows[index].shown, rows[index].path) << "a short path is shown whole";
        }
    }
    EXPECT_NE(rows[1].shown, rows[1].path) << "the deep folder is shortened";
    EXPECT_TRUE(rows[1].shown.endsWith("/Receipts 2024")) << "shortened in the middle, keeping both ends";
    for (QWidget* row : sheet.rows()) {
        auto* choose = row->findChild<QPushButton*>("chooseFolder");
        ASSERT_TRUE(choose);
        EXPECT_EQ(choose->text(), "Choose Folder\u2026");
        EXPECT_TRUE(choose->isVisible());
    }
    EXPECT_EQ(sheet.closeButton()->text(), "Later");
    EXPECT_EQ(sheet.retryButton()->text(), "Try Again");
    EXPECT_TRUE(sheet.retryButton()->isVisible());
    EXPECT_TRUE(sheet.retryButton()->isDefault());
    EXPECT_EQ(sheet.width(), 520);
    // Button tooltips are searched as well as visible texts, and ignoring case also catches
    // "granted" inside a sentence.
    const QString everyText = [&] {
        QStringList texts;
        for (auto* label : sheet.findChildren<QLabel*>()) {
            texts << label->text();
        }
        for (auto* button : sheet.findChildren<QPushButton*>()) {
            texts << button->text() << button->toolTip();
        }
        return texts.join("\n");
    }();
    EXPECT_FALSE(everyText.contains("Grant", Qt::CaseInsensitive)) << "nothing is granted on this system";
    saveScreenshot(&sheet, "folder-access-walkthrough");

    // The ids are cleared without Try Again. The sheet then stays open in its finished state,
    // whereas a successful retry closes it.
    fixture.state->outputFolders().editOutputFolderAccessNeededMappingIds([](auto& ids) { ids.clear(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.title()->text() == "All folders are accessible"; }))
        << "mended elsewhere: the sheet follows";
    EXPECT_TRUE(sheet.rows().isEmpty());
    EXPECT_FALSE(sheet.retryButton()->isVisible());
    EXPECT_EQ(sheet.closeButton()->text(), "Done");
    EXPECT_EQ(sheet.closeButton()->toolTip(), "Close");
    saveScreenshot(&sheet, "folder-access-walkthrough-done");
    QTest::mouseClick(sheet.closeButton(), Qt::LeftButton);
    EXPECT_TRUE(closed());
}

TEST_F(FolderAccessWalkthroughSheetTest,
       TryingAgainWhileAFolderStillDeniesAccessKeepsTheSheetWithThatFolder) {
    // Permission bits do not stop root, so the retry would find both folders accessible and close
    // the sheet.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads and writes any folder";
    }
    const auto second = folder("Second");
    auto& sheet = open({store("First", folder("First")), store("Second", second)});
    // Access is taken away only now, since the rows come from the marked ids and not from the
    // folders' permissions.
    fs::permissions(second, fs::perms::none);
    // Return reaches Try Again because it is the sheet's default button.
    QTest::keyClick(&sheet, Qt::Key_Return);
    // The permissions must stay removed until the retry has finished, or it could find the second
    // folder readable. They are restored before the later assertions, which may leave the test
    // early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isRetrying(); }));
    fs::permissions(second, fs::perms::owner_all);
    EXPECT_FALSE(closed());
    // The rows are waited for separately, since they may be rebuilt after the retry reports its
    // end. The index used below needs exactly this one row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.rows().size() == 1; }));
    EXPECT_EQ(sheet.title()->text(), "Corvane can\u2019t read or write 1 folder");
    EXPECT_TRUE(rowTexts(sheet)[0].startsWith("Second | "));
    EXPECT_TRUE(sheet.rows()[0]->isVisible());
    EXPECT_TRUE(sheet.retryButton()->isEnabled());
    EXPECT_TRUE(chooser.shown.empty()) << "trying again asks for no folder";
    saveScreenshot(&sheet, "folder-access-walkthrough-one-left");
}

TEST_F(FolderAccessWalkthroughSheetTest,
       TryingAgainOnceEveryFolderAllowsAccessClosesTheSheetAndEscapeClosesItToo) {
    auto& sheet = open({store("First", folder("First")), store("Second", folder("Second"))});
    QTest::mouseClick(sheet.retryButton(), Qt::LeftButton);
    // Both folders really are accessible, so this one retry empties the set of ids and closes the
    // sheet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed(); }));
    EXPECT_TRUE(fixture.state->outputFolders().outputFolderAccessNeededMappingIds().empty());

    // The first sheet is gone once closed() holds, so only the new reference may be used from
    // here. A count of 1 also shows that the earlier marks were not carried over.
    auto& again = open({store("Third", folder("Third"))});
    EXPECT_EQ(again.title()->text(), "Corvane can\u2019t read or write 1 folder");
    QTest::keyClick(&again, Qt::Key_Escape);
    EXPECT_TRUE(closed());
    EXPECT_TRUE(chooser.shown.empty()) << "nothing asks for a folder";
}

TEST_F(FolderAccessWalkthroughSheetTest, ChooseFolderOnARowAsksForAnotherFolderForItsSmartFolder) {
    auto& sheet = open({store("First", folder("First")), store("Second", folder("Second"))});
    ASSERT_EQ(sheet.rows().size(), 2);
    // Rows are sorted by name, which puts "Second" at index 1.
    QTest::mouseClick(sheet.rows()[1]->findChild<QPushButton*>("chooseFolder"), Qt::LeftButton);
    // No answer was queued beforehand, so the panel stays open until answer() is called, and its
    // message can be checked meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser.isOpen(); }));
    ASSERT_EQ(chooser.shown.size(), 1u);
    EXPECT_EQ(chooser.shown[0].message, "Choose the folder for \u201cSecond\u201d.");
    // An empty answer stands for a cancelled panel.
    chooser.answer(std::nullopt);
    EXPECT_FALSE(closed()) << "a cancelled panel changes nothing";
    EXPECT_EQ(sheet.rows().size(), 2);
}

} // namespace
} // namespace corvane::testing
