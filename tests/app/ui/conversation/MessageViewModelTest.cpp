// The message view's model without a widget: the path and the file read together on a worker,
// what a read depends on compared as a whole, one change signal per new state, dates by the
// injected clock.
#include "app/ui/conversation/MessageViewModel.h"

#include "core/tree/TreeFileRepository.h"
#include "tests/app/ui/conversation/ConversationTestSupport.h"
#include "tests/support/HeldPipe.h"

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTest>

namespace corvane {
namespace {

using testing::ConversationFixture;
using State = MessageFileLoad::State;

const std::int64_t january = 1704103200; // 2024-01-01 10:00 UTC

TEST(MessageViewModel, ReadsThePathWithTheFileAndSignalsOncePerNewState) {
    ConversationFixture fixture;
    const MessageRecord message =
        fixture.addMessage("m1", "Ann Lee", "ann@example.com", january, "Hello *there*\n");
    fixture.publish();
    // The file comes only once it is let: a read on the GUI thread would hold the constructor, and
    // a read on a worker cannot end before the spy is there.
    const std::filesystem::path file = fixture.output() / "messages/1704103200 [m1].md";
    std::filesystem::remove(file);
    testing::HeldPipe held(file, "Hello *there*\n");
    MessageViewModel model(*fixture.state.state, fixture.state.clock, message, fixture.mapping);
    QSignalSpy changed(&model, &MessageViewModel::changed);
    EXPECT_EQ(model.load().state, State::loading);
    EXPECT_EQ(model.relativePath(), std::nullopt);
    held.release();
    ASSERT_TRUE(changed.wait(60000));
    EXPECT_FALSE(held.heldItsReader()) << "the file was read on the GUI thread";
    std::filesystem::remove(file);
    fixture.writeFile("messages/1704103200 [m1].md", "Hello *there*\n");
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(model.load().state, State::loaded);
    EXPECT_EQ(model.relativePath(), std::optional<std::string>("messages/1704103200 [m1].md"));
    EXPECT_EQ(model.load().document->preview, "Hello there");
    EXPECT_EQ(model.readsStarted(), 1u);

    // The database changed but the path did not: the path is read again, the file is not, and
    // nothing changes.
    Q_EMIT fixture.state.state->storage().databaseChanged();
    EXPECT_EQ(model.readsStarted(), 2u);
    EXPECT_FALSE(changed.wait(300));
    EXPECT_EQ(changed.count(), 1);

    // The file moves: the next read finds the new path and the new file.
    fixture.writeFile("messages/moved [m1].md", "Moved here\n");
    const TreeFileRepository files(fixture.state.state->storage().database()->dbPool());
    files.remove(fixture.mapping.id, "messages/1704103200 [m1].md");
    files.upsert({fixture.mapping.id, "messages/moved [m1].md", "hash", std::nullopt, 1, std::nullopt,
                  std::nullopt, std::nullopt});
    Q_EMIT fixture.state.state->storage().databaseChanged();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model.relativePath() == std::optional<std::string>("messages/moved [m1].md"); }, 60000));
    EXPECT_EQ(model.load().document->preview, "Moved here");
    EXPECT_EQ(changed.count(), 2);

    // No folder: stated at once, without a read.
    MappingRecord noFolder = fixture.mapping;
    noFolder.outputPath.reset();
    const std::uint64_t reads = model.readsStarted();
    model.setMapping(noFolder);
    EXPECT_EQ(model.load().state, State::noFolder);
    EXPECT_EQ(model.readsStarted(), reads);
    EXPECT_EQ(changed.count(), 3);
}

TEST(MessageViewModel, DatesFollowTheInjectedClockWithTheTimeInMinutes) {
    ConversationFixture fixture;
    // Seconds past the minute, which no date shows.
    const std::int64_t sent = january + 90;
    const MessageRecord message = fixture.addMessage("m1", "Ann Lee", "ann@example.com", sent, "x\n");
    fixture.publish();
    testing::ManualClock sameYear(
        std::chrono::system_clock::time_point{std::chrono::seconds{january + 86400 * 30}});
    testing::ManualClock nextYear(
        std::chrono::system_clock::time_point{std::chrono::seconds{january + 86400 * 400}});
    const MessageViewModel thisYear(*fixture.state.state, sameYear, message, fixture.mapping);
    const MessageViewModel later(*fixture.state.state, nextYear, message, fixture.mapping);
    const QDateTime date = QDateTime::fromSecsSinceEpoch(sent);
    const QLocale initial;
    // The C locale's short time carries seconds; the others' do not.
    for (const auto& [locale, time] : std::vector<std::pair<QLocale, QString>>{
             {QLocale::c(), date.time().toString("HH:mm")},
             {QLocale(QLocale::English, QLocale::UnitedKingdom), date.time().toString("HH:mm")},
             {QLocale(QLocale::English, QLocale::UnitedStates), date.time().toString("h:mm AP")},
             {QLocale(QLocale::German, QLocale::Germany), date.time().toString("HH:mm")}}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        EXPECT_EQ(thisYear.dateText(), locale.toString(date, "ddd d MMM") + ", " + time);
        EXPECT_EQ(later.dateText(), locale.toString(date, "d MMM yyyy") + ", " + time);
        EXPECT_TRUE(thisYear.dateHelp().endsWith(" " + time)) << thisYear.dateHelp().toStdString();
    }
    QLocale::setDefault(initial);
}

} // namespace
} // namespace corvane
