#include "app/actions/AccountActions.h"
#include "app/actions/UserActions.h"
#include "app/platform/FakeFolderChooser.h"
#include "app/platform/FakeUrlOpener.h"
#include "app/state/LaunchStatus.h"
#include "app/ui/settings/OAuthClientEditor.h"
#include "core/storage/AccountRepository.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>

namespace corvane::testing {
namespace {

class OAuthClientPageTest : public ::testing::Test {
protected:
    OAuthClientPageTest() {
        fixture.state->setUserActionPorts({.browser = &browser, .folderChooser = &chooser});
        fixture.start();
        page = std::make_unique<GoogleOAuthSettingsView>(*fixture.state);
        page->resize(600, 360);
    }

    OAuthClientEditor& editor() { return *page->editor(); }
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    QString status() { return editor().statusLabel()->text(); }

    StateTestFixture fixture;
    FakeUrlOpener browser;
    FakeFolderChooser chooser;
    std::unique_ptr<GoogleOAuthSettingsView> page;
};

TEST_F(OAuthClientPageTest, StartsEmptyThenShowsUnsavedChangesAndSaves) {
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    EXPECT_TRUE(editor().clientIdField()->text().isEmpty());
    EXPECT_FALSE(editor().saveButton()->isEnabled());
    EXPECT_TRUE(status().isEmpty());
    saveScreenshot(page.get(), "oauth-client-empty");

    type(editor().clientIdField(), "1234-abc.apps.googleusercontent.com");
    type(editor().clientSecretField(), "GOCSPX-secret");
    EXPECT_EQ(status(), "Unsaved changes");
    EXPECT_TRUE(editor().saveButton()->isEnabled());
    EXPECT_EQ(editor().clientSecretField()->echoMode(), QLineEdit::Password);
    saveScreenshot(page.get(), "oauth-client-filled");

    QTest::mouseClick(editor().saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return status() == "Saved"; }));
    EXPECT_FALSE(editor().saveButton()->isEnabled());
    EXPECT_EQ(fixture.state->oauthClientId(), "1234-abc.apps.googleusercontent.com");

    // Spaces alone are no change.
    type(editor().clientIdField(), " 1234-abc.apps.googleusercontent.com ");
    EXPECT_EQ(status(), "Saved");
}

TEST_F(OAuthClientPageTest, AWebClientFileIsRefusedAndItsErrorShownAsPlainText) {
    const auto file = fixture.folder.path() / "client_secret.json";
    std::ofstream(file) << R"({"web":{"client_id":"<b>web</b>","client_secret":"s"}})";
    chooser.answers.push_back(file);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    await(editor().model().importClientFile());
    EXPECT_FALSE(status().isEmpty());
    EXPECT_EQ(editor().statusLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(editor().clientIdField()->text().isEmpty());
    ASSERT_EQ(chooser.shown.size(), 1u);
    EXPECT_TRUE(chooser.shown[0].canChooseFiles);
    EXPECT_EQ(chooser.shown[0].prompt, "Import");
    QCoreApplication::sendPostedEvents();
    page->layout()->activate();
    saveScreenshot(page.get(), "oauth-client-error");

    std::ofstream(file, std::ios::trunc)
        << R"({"installed":{"client_id":"desk.apps.googleusercontent.com","client_secret":"s2"}})";
    chooser.answers.push_back(file);
    await(editor().model().importClientFile());
    EXPECT_EQ(editor().clientIdField()->text(), "desk.apps.googleusercontent.com");
    EXPECT_EQ(status(), "Unsaved changes") << "imported, not saved";

    editor().model().importClientFileData("not json");
    EXPECT_FALSE(status().isEmpty());
    EXPECT_EQ(editor().clientIdField()->text(), "desk.apps.googleusercontent.com");
}

TEST_F(OAuthClientPageTest, AnotherClientIdWarnsThatSavingSignsOut) {
    await(accountActions(*fixture.state).saveOAuthClient("first.apps.googleusercontent.com", "s"));
    AccountRepository(fixture.state->database()->dbPool())
        .upsert({"ada@example.com", "ada@example.com", "google:ada@example.com", std::nullopt, 1, 1,
                 std::nullopt});
    await(fixture.state->refreshSnapshot());
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    EXPECT_EQ(editor().clientIdField()->text(), "first.apps.googleusercontent.com");
    EXPECT_EQ(status(), "Saved");
    type(editor().clientIdField(), "second.apps.googleusercontent.com");
    EXPECT_EQ(status(), "Saving signs out all accounts");
    saveScreenshot(page.get(), "oauth-client-signs-out");

    editor().setInstructionsShown(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor().instructions()));
    saveScreenshot(editor().instructions(), "oauth-client-instructions");
    editor().setInstructionsShown(false);
}

} // namespace
} // namespace corvane::testing
