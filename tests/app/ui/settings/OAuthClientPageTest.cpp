/*
 * Types into the Google OAuth client page, imports files and saves, then checks the fields, the
 * status line and the client id held by the state. Showing the page starts a read of the installed
 * client, and Save stays disabled until there is something to compare the fields with, so tests
 * that save wait for loaded() first. Where timing matters, a pipe holds a file's text back, which
 * shows that the page stays responsive and that a late result does not replace newer input. The
 * rules for a client id are also checked on their own, without a page.
 */
#include "app/actions/AccountActions.h"
#include "app/actions/UserActions.h"
#include "app/platform/FakeFolderChooser.h"
#include "app/platform/FakeUrlOpener.h"
#include "app/state/LaunchStatus.h"
#include "app/ui/settings/OAuthClientEditor.h"
#include "app/ui/settings/OAuthClientEditorModel.h"
#include "core/auth/GoogleOAuthConfiguration.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/StoragePaths.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/support/HeldPipe.h"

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
        fixture.state->actionRequests().setUserActionPorts({.browser = &browser, .folderChooser = &chooser});
        fixture.start();
        // Built only after the fakes are registered and the state is started, which is why the
        // page is held by a pointer.
        page = std::make_unique<GoogleOAuthSettingsView>(*fixture.state);
        page->resize(600, 360);
    }

    OAuthClientEditor& editor() { return *page->editor(); }
    // Selecting everything first makes the keys replace the old text instead of adding to it. Key
    // clicks take the same route as a user's typing, unlike setText().
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    QString status() { return editor().statusLabel()->text(); }
    // Returns false if the installed client has not been read in time, so callers assert on it.
    bool loaded() {
        return waitUntil([&] { return !editor().model().isLoadingInstalledClient(); });
    }
    // The client file's place, with the storage's folders made.
    std::filesystem::path clientFile() {
        const StoragePaths paths{fixture.root()};
        paths.ensureExists();
        return GoogleOAuthConfiguration::clientFileURL(paths);
    }
    // The values are inserted without escaping, so they must not contain quotes or backslashes. An
    // id "a" and a secret "b" give {"installed":{"client_id":"a","client_secret":"b"}}.
    static std::string clientFileText(const std::string& id, const std::string& secret) {
        return R"({"installed":{"client_id":")" + id + R"(","client_secret":")" + secret + R"("}})";
    }

    StateTestFixture fixture;
    FakeUrlOpener browser;
    FakeFolderChooser chooser;
    std::unique_ptr<GoogleOAuthSettingsView> page;
};

TEST_F(OAuthClientPageTest, StartsEmptyThenShowsUnsavedChangesAndSaves) {
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(editor().clientIdField()->text().isEmpty());
    // Empty fields equal the absent client, so there is nothing to save.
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
    // Read from the state, so the save has gone further than the page's own status line.
    EXPECT_EQ(fixture.state->signIn().oauthClientId(), "1234-abc.apps.googleusercontent.com");

    // Spaces alone are no change.
    type(editor().clientIdField(), " 1234-abc.apps.googleusercontent.com ");
    EXPECT_EQ(status(), "Saved");
}

TEST_F(OAuthClientPageTest, AWebClientFileIsRefusedAndItsErrorShownAsPlainText) {
    const auto file = fixture.folder.path() / "client_secret.json";
    // The top-level key is "web" instead of "installed", which is what gets the file refused. The
    // tags in the id would turn into bold text if a label treated an error quoting it as rich
    // text.
    std::ofstream(file) << R"({"web":{"client_id":"<b>web</b>","client_secret":"s"}})";
    // A queued answer lets the import run through without the panel waiting for answer().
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
    // Lets the layout make room for the new status text before the picture is taken.
    QCoreApplication::sendPostedEvents();
    page->layout()->activate();
    saveScreenshot(page.get(), "oauth-client-error");

    // The same path now holds a desktop client, so the second import has to read the file again.
    std::ofstream(file, std::ios::trunc)
        << R"({"installed":{"client_id":"desk.apps.googleusercontent.com","client_secret":"s2"}})";
    chooser.answers.push_back(file);
    await(editor().model().importClientFile());
    EXPECT_EQ(editor().clientIdField()->text(), "desk.apps.googleusercontent.com");
    EXPECT_EQ(status(), "Unsaved changes") << "imported, not saved";

    // Text that cannot be parsed sets an error but leaves the fields from the last good import
    // alone.
    editor().model().importClientFileData("not json");
    EXPECT_FALSE(status().isEmpty());
    EXPECT_EQ(editor().clientIdField()->text(), "desk.apps.googleusercontent.com");
}

TEST_F(OAuthClientPageTest, TheInstalledClientIsReadOnAWorker) {
    // Frees the name for the pipe. Removing a file that does not exist is no error.
    std::filesystem::remove(clientFile());
    HeldPipe installed(clientFile(), clientFileText("desk.apps.googleusercontent.com", "s"));
    page->show();
    // show() has returned while the pipe still holds its text back, so the page is waiting for the
    // client and not blocked by it.
    EXPECT_TRUE(editor().model().isLoadingInstalledClient());
    EXPECT_FALSE(editor().saveButton()->isEnabled()) << "nothing to compare with yet";
    installed.release();
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(installed.heldItsReader()) << "the GUI thread read the client file";
    EXPECT_EQ(editor().clientIdField()->text(), "desk.apps.googleusercontent.com");
    EXPECT_EQ(editor().clientSecretField()->text(), "s");
    EXPECT_EQ(status(), "Saved");
}

TEST_F(OAuthClientPageTest, WhatIsTypedBeforeTheInstalledClientArrivesIsKept) {
    // The client is saved first, then its file is replaced by a pipe with the same text: the
    // content stays the same and only its arrival is delayed.
    await(accountActions(*fixture.state).saveOAuthClient("first.apps.googleusercontent.com", "s"));
    std::filesystem::remove(clientFile());
    HeldPipe installed(clientFile(), clientFileText("first.apps.googleusercontent.com", "s"));
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    // The fields accept typing while the installed client is still being read.
    type(editor().clientIdField(), "typed.apps.googleusercontent.com");
    type(editor().clientSecretField(), "typed-secret");
    EXPECT_FALSE(editor().saveButton()->isEnabled()) << "Save waits for the installed client";
    // The arriving client now becomes what the fields are compared with, but it is not written
    // into them. Typed and installed values differ, so Save becomes available.
    installed.release();
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(installed.heldItsReader()) << "the GUI thread read the client file";
    EXPECT_EQ(editor().clientIdField()->text(), "typed.apps.googleusercontent.com");
    EXPECT_EQ(editor().clientSecretField()->text(), "typed-secret");
    EXPECT_EQ(status(), "Unsaved changes") << "compared with the client that arrived";
    EXPECT_TRUE(editor().saveButton()->isEnabled());
}

TEST_F(OAuthClientPageTest, AnImportedFileIsReadOnAWorkerAndOnlyTheNewestFillsTheFields) {
    page->show();
    ASSERT_TRUE(loaded());
    const auto slow = fixture.folder.path() / "slow.json";
    HeldPipe slowFile(slow, clientFileText("slow.apps.googleusercontent.com", "s1"));
    // Not awaited yet: this import has to stay unfinished while a second one overtakes it.
    auto first = editor().model().importClientFile();
    ASSERT_TRUE(chooser.isOpen());
    chooser.answer(slow);
    // Lets the first import take up its answer and get to the slow file before the second one
    // starts.
    ASSERT_TRUE(drainQueuedEvents());

    // Chosen while the first file is still being read.
    const auto newest = fixture.folder.path() / "newest.json";
    std::ofstream(newest) << clientFileText("newest.apps.googleusercontent.com", "s2");
    chooser.answers.push_back(newest);
    await(editor().model().importClientFile());
    EXPECT_EQ(editor().clientIdField()->text(), "newest.apps.googleusercontent.com");
    slowFile.release();
    // Waiting for the first import gives its late result every chance to reach the fields. Without
    // this the checks below could pass merely by running too early.
    await(std::move(first));
    EXPECT_FALSE(slowFile.heldItsReader()) << "the GUI thread read the chosen file";
    EXPECT_EQ(editor().clientIdField()->text(), "newest.apps.googleusercontent.com")
        << "the earlier file, read later, fills nothing";
    EXPECT_EQ(editor().clientSecretField()->text(), "s2");
    EXPECT_EQ(status(), "Unsaved changes");
}

TEST_F(OAuthClientPageTest, AFileThatCannotBeReadIsReportedByName) {
    page->show();
    ASSERT_TRUE(loaded());
    type(editor().clientIdField(), "kept.apps.googleusercontent.com");
    // This file is never created, so the read fails. The message gives the file's name without its
    // folder.
    chooser.answers.push_back(fixture.folder.path() / "gone.json");
    await(editor().model().importClientFile());
    EXPECT_EQ(status(), "Corvane couldn\u2019t read \u201cgone.json\u201d.");
    EXPECT_EQ(editor().clientIdField()->text(), "kept.apps.googleusercontent.com");
}

TEST_F(OAuthClientPageTest, AnotherClientIdWarnsThatSavingSignsOut) {
    await(accountActions(*fixture.state).saveOAuthClient("first.apps.googleusercontent.com", "s"));
    // The account is written straight to the database, so the snapshot has to be refreshed before
    // the page can know that someone would be signed out.
    AccountRepository(fixture.state->storage().database()->dbPool())
        .upsert({"ada@example.com", "ada@example.com", "google:ada@example.com", std::nullopt, 1, 1,
                 std::nullopt});
    await(fixture.state->snapshotReads().refreshSnapshot());
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(editor().clientIdField()->text(), "first.apps.googleusercontent.com");
    EXPECT_EQ(status(), "Saved");
    // With no account, the same edit would read "Unsaved changes", as in the other tests. The
    // warning needs both a saved client and a signed-in account.
    type(editor().clientIdField(), "second.apps.googleusercontent.com");
    EXPECT_EQ(status(), "Saving signs out all accounts");
    saveScreenshot(page.get(), "oauth-client-signs-out");

    editor().setInstructionsShown(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor().instructions()));
    saveScreenshot(editor().instructions(), "oauth-client-instructions");
    editor().setInstructionsShown(false);
}

// The check needs neither a page nor a state, so this test runs without the fixture.
TEST(OAuthClientId, OnlyADesktopClientsIdShapeIsAccepted) {
    struct Case {
        std::string id;
        bool accepted;
    };
    // The refused ids differ in what is wrong: nothing before the ending, no ending, text after
    // the ending, spaces, a line break in front of a good id, characters outside ASCII, and
    // punctuation that ids do not use. The line break matters because a check made line by line
    // would accept the second line.
    const Case cases[] = {
        {"1234-abc.apps.googleusercontent.com", true},
        {"123456789012-a1b2c3_d4.apps.googleusercontent.com", true},
        {".apps.googleusercontent.com", false},
        {"1234-abc", false},
        {"1234-abc.apps.googleusercontent.com.evil.example", false},
        {"my client id.apps.googleusercontent.com", false},
        {"first line\n1234-abc.apps.googleusercontent.com", false},
        {"1234-\xF0\x9F\x98\x80.apps.googleusercontent.com", false},
        {"1234&prompt=none.apps.googleusercontent.com", false},
    };
    for (const Case& c : cases) {
        // The function returns a description of the problem, or nothing for an acceptable id, so
        // having no value means accepted.
        EXPECT_EQ(!OAuthClientEditorModel::clientIdProblem(c.id).has_value(), c.accepted) << c.id;
    }
}

TEST_F(OAuthClientPageTest, SavingAMalformedClientIdSaysWhatIsWrongAndSavesNothing) {
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    ASSERT_TRUE(loaded());
    type(editor().clientIdField(), "Paste your client ID here please");
    type(editor().clientSecretField(), "GOCSPX-secret");
    // The shape is checked on saving and not while typing, so the button is enabled for a
    // malformed id. The refusal comes within the click, which is why nothing is waited for.
    QTest::mouseClick(editor().saveButton(), Qt::LeftButton);
    EXPECT_TRUE(status().contains("spaces")) << status().toStdString();
    EXPECT_FALSE(fixture.state->signIn().oauthClientId().has_value());
    QCoreApplication::sendPostedEvents();
    page->layout()->activate();
    saveScreenshot(page.get(), "oauth-client-malformed-id");

    type(editor().clientIdField(), "1234-abc");
    EXPECT_EQ(status(), "Unsaved changes") << "an edit clears the old complaint";
    QTest::mouseClick(editor().saveButton(), Qt::LeftButton);
    // The message names the missing ending, so each kind of mistake gets its own explanation.
    EXPECT_TRUE(status().contains(".apps.googleusercontent.com")) << status().toStdString();
    EXPECT_FALSE(fixture.state->signIn().oauthClientId().has_value());

    // Whitespace pasted around a good id is dropped, from the field too.
    editor().clientIdField()->selectAll();
    // Inserted in one piece, as a paste would be. Sent as a key, the tab would move the focus to
    // the next field.
    editor().clientIdField()->insert("\t 1234-abc.apps.googleusercontent.com  ");
    QTest::mouseClick(editor().saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return status() == "Saved"; })) << status().toStdString();
    EXPECT_EQ(fixture.state->signIn().oauthClientId(), "1234-abc.apps.googleusercontent.com");
    EXPECT_EQ(editor().clientIdField()->text(), "1234-abc.apps.googleusercontent.com");
}

TEST_F(OAuthClientPageTest, TheUnsavedChangesDotIsOrange) {
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    ASSERT_TRUE(loaded());
    type(editor().clientIdField(), "1234-abc.apps.googleusercontent.com");
    ASSERT_EQ(status(), "Unsaved changes");
    auto* icon = editor().findChild<QLabel*>("statusIcon");
    ASSERT_NE(icon, nullptr);
    const QImage dot = icon->pixmap().toImage();
    ASSERT_FALSE(dot.isNull());
    // The centre lies away from the dot's softened edge, where the colour blends with the
    // background.
    const QColor centre = dot.pixelColor(dot.width() / 2, dot.height() / 2);
    // hueF() runs from 0 to 1, so it is scaled to degrees, and 27 to 43 is accepted. The orange
    // (255, 149, 0) has a hue of 60 * 149 / 255, about 35. A grey has no hue and returns -1, which
    // fails.
    EXPECT_NEAR(centre.hueF() * 360, 35, 8) << centre.name().toStdString();
    // A pale tint can have the same hue, so the colour must also be strong.
    EXPECT_GT(centre.saturationF(), 0.8);
}

} // namespace
} // namespace corvane::testing
