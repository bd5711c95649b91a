/*
 * Checks the caption text that MenuBarCaptions makes from a date and from the whole application
 * state. The first test passes a date, a fixed `now` and a calendar straight to the text
 * functions. The later tests write mappings, accounts and sync fields into the fixture's
 * LaunchStatus and read the headline back, with the fixture's clock set to that same `now`.
 */
#include "app/state/MenuBarCaptions.h"

#include "app/state/LaunchStatus.h"
#include "app/state/Observed.h"
#include "core/model/MappingRule.h"
#include "core/notify/AppNotification.h"
#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono;
using testing::StateTestFixture;

// London is on UTC in mid-March, so the UTC instants below read the same as local times. With a
// date after the change to summer time, each expected text would be an hour later.
const CaptionCalendar london{"en_GB", "Europe/London"};
// Thursday 14 March 2024, 15:00 in London.
const system_clock::time_point now = sys_days{2024y / March / 14} + 15h;

// Builds a record whose rule has one INBOX token per account. Those tokens are how a record
// without its own date is tied to accounts; an empty list gives a rule that names none.
MappingRecord smartFolder(const std::string& id, const std::vector<std::string>& accounts,
                          std::optional<system_clock::time_point> lastSync = std::nullopt) {
    MappingRecord mapping;
    mapping.id = id;
    MappingRule::Tokens tokens;
    for (const auto& account : accounts) {
        tokens.push_back(MappingRuleToken::label("INBOX", account));
    }
    mapping.ruleJSON = MappingRule::encoded(tokens);
    // The record keeps whole seconds since the epoch. Without a date the field stays unset, which
    // the captions treat differently from any stored time.
    if (lastSync) {
        mapping.lastSyncAt = duration_cast<seconds>(lastSync->time_since_epoch()).count();
    }
    return mapping;
}

AccountRecord account(const std::string& id) {
    AccountRecord record;
    record.id = id;
    return record;
}

AppNotification notification(const std::string& id) {
    AppNotification entry;
    entry.id = id;
    entry.title = "Something needs you";
    return entry;
}

TEST(MenuBarCaptionsTest, TimeTextFollowsTheDayOfTheDate) {
    struct Case {
        system_clock::time_point date;
        std::string expected;
    };
    // The wording follows calendar days, not elapsed hours: 13 March 09:12 is 29 h 48 min before
    // `now` and still "yesterday", and midnight today shows only a time. The year appears only
    // when it differs from that of `now`.
    const std::vector<Case> cases = {
        {now - 55min, "14:05"},
        {sys_days{2024y / March / 14} + 0h, "00:00"},
        {sys_days{2024y / March / 13} + 9h + 12min, "yesterday at 09:12"},
        {sys_days{2024y / March / 12} + 23h + 59min, "12 Mar at 23:59"},
        {sys_days{2024y / January / 3} + 18h + 40min, "3 Jan at 18:40"},
        {sys_days{2023y / December / 3} + 18h + 40min, "3 Dec 2023 at 18:40"},
        // 23:30 UTC on the 13th is yesterday in London but already the 14th in Karachi.
        {sys_days{2024y / March / 13} + 23h + 30min, "yesterday at 23:30"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(MenuBarCaptions::syncTimeText(each.date, now, london), each.expected);
    }
    // Karachi is five hours ahead of UTC, so 23:30 on the 13th is 04:30 on the 14th there. `now`
    // is 20:00 on that same day, which leaves only the time.
    EXPECT_EQ(MenuBarCaptions::syncTimeText(sys_days{2024y / March / 13} + 23h + 30min, now,
                                            {"en_GB", "Asia/Karachi"}),
              "04:30");
    // The suffix brings its own separator, so a caption without a date can append it and end
    // without a stray dot.
    EXPECT_EQ(MenuBarCaptions::timeSuffix(now - 55min, now, london), " \u00B7 14:05");
    EXPECT_EQ(MenuBarCaptions::timeSuffix(std::nullopt, now, london), "");
}

class MenuBarCaptionsStateTest : public ::testing::Test {
protected:
    // make() is given no instant, so the clock has to stand at `now` before a headline is read;
    // the expected texts depend on that day.
    void SetUp() override { fixture.clock.set(now); }

    // An empty result means there are no captions at all, which the tests keep apart from a
    // caption with some text.
    std::optional<std::string> headline() {
        const auto captions = MenuBarCaptions::make(*fixture.state, london);
        return captions ? std::optional(captions->headline) : std::nullopt;
    }

    StateTestFixture fixture;
};

// Having no Smart Folders hides the caption whatever else is set. After that paused wins over
// offline, and offline wins over notifications and running syncs. One state serves all rows, so
// each pass sets every input again and nothing carries over from the row before.
TEST_F(MenuBarCaptionsStateTest, ChoosesTheCaptionInItsOrder) {
    LaunchStatus& state = *fixture.state;
    const auto synced = now - 55min;
    struct Case {
        const char* name;
        bool hasSmartFolder;
        bool paused;
        bool offline;
        bool hasNotification;
        std::optional<std::string> expected;
        IdSet syncing = {};
        IdSet writingFiles = {};
    };
    const std::vector<Case> cases = {
        {"no Smart Folders", false, false, false, false, std::nullopt},
        {"no Smart Folders while paused", false, true, true, true, std::nullopt},
        {"paused and offline", true, true, true, true, "Paused"},
        {"offline with notifications", true, false, true, true, "Offline \u00B7 14:05"},
        {"notifications", true, false, false, true, std::nullopt},
        {"up to date", true, false, false, false, "Up to date \u00B7 14:05"},
        {"a first sync fetching mail", true, false, false, false, "Syncing…", {"m1"}},
        {"files being written", true, false, false, false, "Syncing…", {}, {"m1"}},
        {"offline while syncing", true, false, true, false, "Offline \u00B7 14:05", {"m1"}, {"m1"}},
        {"paused while writing", true, true, false, false, "Paused", {}, {"m1"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        state.smartFolders().setMappings(each.hasSmartFolder ? std::vector{smartFolder("m1", {}, synced)}
                                                             : std::vector<MappingRecord>{});
        state.syncStatus().setIsSyncPaused(each.paused);
        state.syncStatus().setIsOffline(each.offline);
        state.notifications().setNotifications(each.hasNotification ? std::vector{notification("n1")}
                                                                    : std::vector<AppNotification>{});
        state.syncStatus().setSyncingMappingIds(each.syncing);
        state.syncStatus().setWritingFilesMappingIds(each.writingFiles);
        EXPECT_EQ(headline(), each.expected);
    }
}

TEST_F(MenuBarCaptionsStateTest, TakesTheEarliestSmartFolderDateOnlyWhenEveryOneHasADate) {
    LaunchStatus& state = *fixture.state;
    const auto ten = sys_days{2024y / March / 14} + 10h;
    const auto tenThirty = ten + 30min;
    // Noon differs from both Smart Folder dates, so the headline tells which source was used.
    state.syncStatus().setLastSyncAt(sys_days{2024y / March / 14} + 12h);

    state.smartFolders().setMappings({smartFolder("a", {}, tenThirty), smartFolder("b", {}, ten)});
    EXPECT_EQ(headline(), "Up to date \u00B7 10:00");

    // One Smart Folder without a date is enough to drop the 10:30 of the other: the caption falls
    // back to the overall 12:00 and does not claim a time that "b" never reached.
    state.smartFolders().setMappings({smartFolder("a", {}, tenThirty), smartFolder("b", {})});
    EXPECT_EQ(headline(), "Up to date \u00B7 12:00");

    state.syncStatus().setLastSyncAt(std::nullopt);
    EXPECT_EQ(headline(), "Up to date");
    state.syncStatus().setIsOffline(true);
    EXPECT_EQ(headline(), "Offline");
}

TEST_F(MenuBarCaptionsStateTest, ASmartFolderDateComesFromItsAccountsWhenItHasNoneOfItsOwn) {
    LaunchStatus& state = *fixture.state;
    const auto nine = sys_days{2024y / March / 14} + 9h;
    state.accounts().setAccounts({account("a@example.com"), account("b@example.com")});
    state.syncStatus().setLastSyncAt(sys_days{2024y / March / 14} + 12h);
    state.smartFolders().setMappings({smartFolder("m", {"a@example.com", "b@example.com"})});

    // Only one of the two accounts in the rule has a date, so the Smart Folder gets none and the
    // overall 12:00 is shown.
    state.syncStatus().setLastSyncByAccount({{"a@example.com", nine + 30min}});
    EXPECT_EQ(headline(), "Up to date \u00B7 12:00")
        << "one account without a date gives no Smart Folder date";

    // With 09:30 and 09:00 both known, the earlier one counts, since the Smart Folder as a whole
    // is only that fresh.
    state.syncStatus().setLastSyncByAccount({{"a@example.com", nine + 30min}, {"b@example.com", nine}});
    EXPECT_EQ(headline(), "Up to date \u00B7 09:00");
}

} // namespace
} // namespace corvane
