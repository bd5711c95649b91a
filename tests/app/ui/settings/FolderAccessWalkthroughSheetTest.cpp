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

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

class FolderAccessWalkthroughSheetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useFallbackIconTheme(); }

    FolderAccessWalkthroughSheetTest() {
        fixture.state->setUserActionPorts({.folderChooser = &chooser});
        fixture.start();
        window.resize(800, 500);
        window.show();
    }

    fs::path folder(const std::string& name) const {
        const auto path = fixture.folder.path() / name;
        fs::create_directories(path);
        return path;
    }
    MappingRecord store(const std::string& name, std::optional<fs::path> path) {
        return storeSmartFolder(fixture.state->database()->dbPool(), name, path);
    }
    // Stores the Smart Folders, marks them as needing access and opens the walkthrough.
    FolderAccessWalkthroughSheet& open(const std::vector<MappingRecord>& needing) {
        await(fixture.state->refreshSnapshot());
        fixture.state->editOutputFolderAccessNeededMappingIds([&](auto& ids) {
            for (const auto& mapping : needing) {
                ids.insert(mapping.id);
            }
        });
        fixture.state->setShowFolderAccessWalkthrough(true);
        EXPECT_TRUE(presenter.sheet());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(presenter.sheet()));
        return *presenter.sheet();
    }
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
    bool closed() { return !presenter.sheet() && !fixture.state->showFolderAccessWalkthrough(); }

    StateTestFixture fixture;
    FakeFolderChooser chooser;
    QWidget window;
    FolderAccessWalkthroughPresenter presenter{*fixture.state, &window};
};

TEST_F(FolderAccessWalkthroughSheetTest, ListsEachFolderOnceWithItsSmartFoldersAndCountsThem) {
    const auto deep = folder("Archive/" + std::string(12, 'x') + "/" + std::string(40, 'y') + "/" +
                             std::string(40, 'z') + "/Receipts 2024");
    auto& sheet = open({store("Work", folder("Mail")), store("Home", folder("Mail")),
                        store("Trips", folder("Trips")), store("Receipts", deep)});
    EXPECT_EQ(sheet.title()->text(), "Grant access to 3 folders");
    const QStringList rows = rowTexts(sheet);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], "Home, Work | " + QString::fromStdString(folder("Mail").string()));
    EXPECT_TRUE(rows[1].startsWith("Receipts | " + QString::fromStdString(fixture.folder.path().string())))
        << rows[1].toStdString();
    EXPECT_TRUE(rows[1].endsWith("Receipts 2024")) << "shortened in the middle, keeping both ends";
    EXPECT_TRUE(rows[1].contains(QChar(0x2026))) << rows[1].toStdString();
    EXPECT_EQ(sheet.closeButton()->text(), "Later");
    EXPECT_TRUE(sheet.grantButton()->isVisible());
    EXPECT_TRUE(sheet.grantButton()->isDefault());
    EXPECT_EQ(sheet.width(), 520);
    saveScreenshot(&sheet, "folder-access-walkthrough");

    fixture.state->editOutputFolderAccessNeededMappingIds([](auto& ids) { ids.clear(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.title()->text() == "All folders are accessible"; }))
        << "granted elsewhere: the sheet follows";
    EXPECT_TRUE(sheet.rows().isEmpty());
    EXPECT_FALSE(sheet.grantButton()->isVisible());
    EXPECT_EQ(sheet.closeButton()->text(), "Done");
    EXPECT_EQ(sheet.closeButton()->toolTip(), "Close");
    saveScreenshot(&sheet, "folder-access-walkthrough-done");
    QTest::mouseClick(sheet.closeButton(), Qt::LeftButton);
    EXPECT_TRUE(closed());
}

TEST_F(FolderAccessWalkthroughSheetTest, ACancelledPanelKeepsTheSheetOpenWithWhatIsLeft) {
    auto& sheet = open({store("First", folder("First")), store("Second", folder("Second"))});
    chooser.answers = {folder("First"), std::nullopt};
    QTest::keyClick(&sheet, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser.shown.size() == 2 && !sheet.isGranting(); }));
    EXPECT_FALSE(closed());
    EXPECT_EQ(sheet.title()->text(), "Grant access to 1 folder");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.rows().size() == 1; }));
    EXPECT_TRUE(rowTexts(sheet)[0].startsWith("Second | "));
    EXPECT_TRUE(sheet.rows()[0]->isVisible());
    EXPECT_GT(sheet.rows()[0]->parentWidget()->height(), 0);
    EXPECT_TRUE(sheet.grantButton()->isEnabled());
    saveScreenshot(&sheet, "folder-access-walkthrough-one-left");
}

TEST_F(FolderAccessWalkthroughSheetTest, GrantingEveryFolderClosesTheSheetAndEscapeClosesItToo) {
    auto& sheet = open({store("First", folder("First")), store("Second", folder("Second"))});
    QTest::mouseClick(sheet.grantButton(), Qt::LeftButton);
    ASSERT_TRUE(chooser.isOpen());
    EXPECT_FALSE(sheet.grantButton()->isEnabled()) << "one sequence at a time";
    chooser.answer(folder("First"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser.shown.size() == 2; }));
    chooser.answer(folder("Second"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed(); }));
    EXPECT_TRUE(fixture.state->outputFolderAccessNeededMappingIds().empty());

    auto& again = open({store("Third", folder("Third"))});
    EXPECT_EQ(again.title()->text(), "Grant access to 1 folder");
    QTest::keyClick(&again, Qt::Key_Escape);
    EXPECT_TRUE(closed());
    EXPECT_EQ(chooser.shown.size(), 2u) << "Escape asks for nothing";
}

TEST_F(FolderAccessWalkthroughSheetTest, ClosingTheSheetWhileItAsksLetsTheSequenceFinish) {
    const auto first = store("First", folder("First"));
    const auto second = store("Second", folder("Second"));
    auto& sheet = open({first, second});
    QTest::mouseClick(sheet.grantButton(), Qt::LeftButton);
    ASSERT_TRUE(chooser.isOpen());
    QTest::mouseClick(sheet.closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed(); }));

    chooser.answer(folder("First"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser.shown.size() == 2; })) << "the next panel still shows";
    chooser.answer(folder("Second"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fixture.state->outputFolderAccessNeededMappingIds().empty(); }));
    EXPECT_FALSE(fixture.state->showFolderAccessWalkthrough());
}

} // namespace
} // namespace corvane::testing
