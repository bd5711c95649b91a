// "Show in Files" against a stand-in file manager on a private session bus.
#include "app/platform/FreedesktopFileManagerReveal.h"

#include "tests/app/platform/PrivateBus.h"

#include <gtest/gtest.h>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <memory>
#include <vector>

namespace corvane {
namespace {

// org.freedesktop.FileManager1 as a file manager offers it: records ShowItems, or refuses it.
class FileManagerStandIn final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FileManagerStandIn(QDBusConnection connection) : connection_(std::move(connection)) {
        registered_ = connection_.registerObject(FreedesktopFileManagerReveal::objectPath, this,
                                                 QDBusConnection::ExportAllSlots) &&
                      connection_.registerService(FreedesktopFileManagerReveal::service);
    }
    ~FileManagerStandIn() override {
        connection_.unregisterService(FreedesktopFileManagerReveal::service);
        connection_.unregisterObject(FreedesktopFileManagerReveal::objectPath);
    }

    bool registered() const { return registered_; }
    bool refuse = false;
    std::vector<std::pair<QStringList, QString>> shown;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        shown.emplace_back(uris, startupId);
        if (refuse) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show that"));
        }
    }

private:
    QDBusConnection connection_;
    bool registered_ = false;
};

class FreedesktopFileManagerRevealTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start"; }

    std::unique_ptr<FreedesktopFileManagerReveal> reveal(QDBusConnection connection) {
        return std::make_unique<FreedesktopFileManagerReveal>(
            std::move(connection), [this](const QString& folder) { opened.append(folder); });
    }

    testing::PrivateBus bus;
    QStringList opened;
};

TEST_F(FreedesktopFileManagerRevealTest, AsksTheFileManagerToShowTheFolderSelected) {
    FileManagerStandIn fileManager(bus.connect("files"));
    ASSERT_TRUE(fileManager.registered());
    auto revealer = reveal(bus.connect("corvane"));
    revealer->reveal("/home/ada/Mail/Receipts & Bills");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.empty(); }));
    EXPECT_EQ(fileManager.shown[0].first, QStringList{"file:///home/ada/Mail/Receipts%20&%20Bills"});
    EXPECT_FALSE(fileManager.shown[0].second.isEmpty()) << "a startup id lets the file manager take focus";
    // A refused reveal after it is the sentinel: its answer comes after the first one's, so once
    // its folder is opened the first answer has been handled too.
    fileManager.refuse = true;
    revealer->reveal("/home/ada/Sentinel/Folder");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.size(), 1) << "the file manager answered the first; no folder is opened for it";
}

TEST_F(FreedesktopFileManagerRevealTest, OpensTheParentFolderWhenNoFileManagerAnswers) {
    auto refusing = std::make_unique<FileManagerStandIn>(bus.connect("files"));
    ASSERT_TRUE(refusing->registered());
    refusing->refuse = true;
    reveal(bus.connect("corvane"))->reveal("/home/ada/Mail/Receipts");
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; })) << "a refused ShowItems";
    EXPECT_EQ(refusing->shown.size(), 1u);

    refusing.reset();
    reveal(bus.connect("corvane-2"))->reveal("/home/ada/Mail/Trips");
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 2; })) << "no file manager on the bus";

    reveal(QDBusConnection(QStringLiteral("never connected")))->reveal("/home/ada/Mail/Bills");
    EXPECT_EQ(opened, (QStringList{"/home/ada/Mail", "/home/ada/Mail", "/home/ada/Mail"}))
        << "without a session bus the parent opens at once";
}

} // namespace
} // namespace corvane

#include "FreedesktopFileManagerRevealTest.moc"
