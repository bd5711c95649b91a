#include "core/render/MessageFilenameGenerator.h"
#include "TestMessages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace corvane {
namespace {

MessageRecord named(std::optional<std::string> fromName, std::optional<std::string> subject) {
    MessageRecord record = testing_messages::record();
    record.fromName = std::move(fromName);
    record.fromEmail = "ann@example.com";
    record.subject = std::move(subject);
    return record;
}

TEST(MessageFilenameGenerator, JoinsDateSenderSubjectAndId) {
    EXPECT_EQ(MessageFilenameGenerator::filename(named("Ann Lee", "Re: Meeting / Plan"), ".md"),
              "2024-03-05 14-00-00 - Ann Lee - Re-Meeting-Plan [18c0ffee].md");
}

TEST(MessageFilenameGenerator, PrefersCreatedAtAndFallsBackForMissingParts) {
    MessageRecord record = named(std::nullopt, std::nullopt);
    record.createdAt = 0;
    EXPECT_EQ(MessageFilenameGenerator::filename(record, ""),
              "1970-01-01 00-00-00 - ann@example.com - No subject [18c0ffee]");

    record = MessageRecord{};
    record.messageId = "::";
    EXPECT_EQ(MessageFilenameGenerator::filename(record, ""),
              "No date - Unknown sender - No subject [message]");

    // An empty name goes to the fallback, not to the address.
    record = named("", "/ : -");
    EXPECT_EQ(MessageFilenameGenerator::filename(record, ""),
              "2024-03-05 14-00-00 - Unknown sender - No subject [18c0ffee]");
}

TEST(MessageFilenameGenerator, WritesTheDateOfAnyYearInUniversalTime) {
    const std::pair<std::int64_t, std::string> cases[] = {
        {-1, "1969-12-31 23-59-59"},
        {951868799, "2000-02-29 23-59-59"},
        {1709650799, "2024-03-05 14-59-59"},
        {253402300799, "9999-12-31 23-59-59"},
        {253402300800, "10000-01-01 00-00-00"},
    };
    for (const auto& [seconds, date] : cases) {
        MessageRecord record = named("Ann", "Hi");
        record.createdAt = seconds;
        EXPECT_EQ(MessageFilenameGenerator::filename(record, ""), date + " - Ann - Hi [18c0ffee]") << seconds;
    }
}

TEST(MessageFilenameGenerator, CutsSenderAndSubjectOnCharacterBoundaries) {
    // The cut after 64 bytes falls behind the space, which is then trimmed.
    const std::string longSender = std::string(62, 'a') + " \u00E9\u00E9";
    std::string longSubject;
    for (int i = 0; i < 150; ++i)
        longSubject += "\u00FC";
    const std::string name = MessageFilenameGenerator::filename(named(longSender, longSubject), "");

    // Subject budget: 240 - (19 date + 62 sender + 8 id + 9 separators + 4 extension) = 138 bytes.
    std::string expectedSubject;
    for (int i = 0; i < 69; ++i)
        expectedSubject += "\u00FC";
    EXPECT_EQ(name,
              "2024-03-05 14-00-00 - " + std::string(62, 'a') + " - " + expectedSubject + " [18c0ffee]");
    EXPECT_EQ(name.size(), 236u);

    // An odd budget never splits a two-byte character.
    const std::string oddName =
        MessageFilenameGenerator::filename(named(std::string(61, 'a'), longSubject), "");
    EXPECT_EQ(oddName.size(), 235u) << oddName;
}

TEST(MessageFilenameGenerator, KeepsEightSubjectBytesWhenTheIdLeavesNoRoom) {
    MessageRecord record = named("Ann", "A subject that is long");
    record.messageId = std::string(230, 'x');
    const std::string name = MessageFilenameGenerator::filename(record, "");
    EXPECT_NE(name.find(" - A subjec ["), std::string::npos) << name;
}

} // namespace
} // namespace corvane
