#include "app/ui/rules/RuleTimeChoices.h"

#include "app/ui/kit/Colors.h"
#include "app/ui/rules/RuleDesign.h"

#include <gtest/gtest.h>
#include <QLocale>

namespace corvane {
namespace {

using namespace ruleTime;

Clock::TimePoint at(QDate day) {
    return Clock::TimePoint{std::chrono::seconds{QDateTime(day, QTime(12, 0)).toSecsSinceEpoch()}};
}

TEST(RuleTimeChoices, DaysAreStrictAndRoundTrip) {
    for (const char* bad : {"2025-02-30", "2025-3-5", "25-03-05", "2025-03-05x", ""}) {
        EXPECT_EQ(dateOfDay(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(dateOfDay("2024-02-29"), QDate(2024, 2, 29));
    const RuleTimeRange picked =
        withPickedDay(RuleTimeRange{RuleTimeRange::After{"2025-03-05"}}, QDate(2025, 3, 5));
    EXPECT_EQ(picked, (RuleTimeRange{RuleTimeRange::After{"2025-03-05"}}));
    EXPECT_EQ(withPickedDay(RuleTimeRange{RuleTimeRange::Before{"x"}}, QDate(2025, 1, 2)),
              (RuleTimeRange{RuleTimeRange::Before{"2025-01-02"}}));
    EXPECT_EQ(shownDate(RuleTimeRange{RuleTimeRange::After{"2025-02-30"}}, at(QDate(2025, 6, 1))),
              QDate(2025, 6, 1))
        << "a day that does not parse shows today";
}

TEST(RuleTimeChoices, DayCountsAndKindSwitches) {
    EXPECT_EQ(dayCountText(1), "1 day");
    EXPECT_EQ(dayCountText(0), "0 days");
    EXPECT_EQ(dayCountText(45), "45 days");
    const auto now = at(QDate(2025, 3, 12));
    const RuleTimeRange lastWeek{RuleTimeRange::LastDays{7}};
    EXPECT_EQ(receivedAfter(lastWeek, now), (RuleTimeRange{RuleTimeRange::After{"2025-03-05"}}));
    EXPECT_EQ(receivedBefore(lastWeek, now), (RuleTimeRange{RuleTimeRange::Before{"2025-03-12"}}));
    const RuleTimeRange after{RuleTimeRange::After{"2025-03-05"}};
    EXPECT_EQ(receivedBefore(after, now), (RuleTimeRange{RuleTimeRange::Before{"2025-03-05"}}));
    EXPECT_EQ(receivedInTheLast(after), (RuleTimeRange{RuleTimeRange::LastDays{90}}));
    EXPECT_EQ(receivedInTheLast(RuleTimeRange{RuleTimeRange::LastDays{14}}),
              (RuleTimeRange{RuleTimeRange::LastDays{14}}));
    // Calendar days across the change of month and of a leap day.
    EXPECT_EQ(receivedAfter(RuleTimeRange{RuleTimeRange::LastDays{30}}, at(QDate(2024, 3, 15))),
              (RuleTimeRange{RuleTimeRange::After{"2024-02-14"}}));
}

TEST(RuleTimeChoices, SentencesOfReadOnlyRows) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(formattedDay("2025-03-05"), "Mar 5, 2025");
    EXPECT_EQ(formattedDay("2025-3-5"), "2025-3-5");
    EXPECT_EQ(timeRangeSummary(RuleTimeRange{RuleTimeRange::LastDays{1}}), "received in the last 1 day");
    EXPECT_EQ(timeRangeSummary(RuleTimeRange{RuleTimeRange::LastDays{30}}), "received in the last 30 days");
    EXPECT_EQ(timeRangeSummary(RuleTimeRange{RuleTimeRange::Before{"2025-03-05"}}),
              "received before Mar 5, 2025");
    EXPECT_EQ(timeRangeSummary(RuleTimeRange{RuleTimeRange::Other{"last 5 weeks"}}), "received last 5 weeks");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(formattedDay("2025-03-05"), "5 Mar 2025");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(AccountColor, HashesUnicodeScalars) {
    EXPECT_EQ(fnv1aHash(fnv1aOffsetBasis, "abc"), 0x1A47E90BU);
    EXPECT_EQ(fnv1aHash(fnv1aOffsetBasis, "\xC3\xA9"), 0x6C0B6C44U) << "U+00E9 counts once, whole";
    EXPECT_EQ(fnv1aHash(fnv1aOffsetBasis, ""), 2166136261U);
    EXPECT_NEAR(accountColor("abc").hsvHueF(), 251.0 / 360.0, 1e-3);
    EXPECT_NEAR(accountColor("").hsvHueF(), 61.0 / 360.0, 1e-3);
    EXPECT_NEAR(accountColor("abc").hsvSaturationF(), 0.62, 5e-3);
    EXPECT_NEAR(accountColor("abc").valueF(), 0.72, 5e-3);
}

TEST(RuleDesign, ColoursFromHex) {
    EXPECT_EQ(colorFromHex("#2da44e"), QColor(0x2d, 0xa4, 0x4e));
    EXPECT_EQ(colorFromHex("##2DA44E#"), QColor(0x2d, 0xa4, 0x4e));
    for (const char* bad : {"2da44", "#2da44e0", "#2dz44e", ""}) {
        EXPECT_EQ(colorFromHex(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace corvane
