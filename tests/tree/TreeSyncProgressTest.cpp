/*
 * Pins the texts and the fraction that a progress value yields for display. Each is worked out
 * from the counters and the phase alone, so the cases build values directly and no write runs.
 */
#include "core/tree/TreeSyncProgress.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Phase = TreeSyncProgress::Phase;

TEST(TreeSyncProgressTest, HeadlineActivityAndFraction) {
    struct Case {
        TreeSyncProgress progress;
        std::string headline;
        std::string headlineWithFolder;
        std::string activity;
        double fraction;
    };
    // With nothing to remove the fraction is 1.0, which avoids dividing by zero, and 5 removed of
    // 2 is capped at 1.0. Outside removal it follows messages, 1 of 4 giving 0.25. The headline
    // says "Checking" while a total is known and no file is written; the first write changes it to
    // "Writing".
    const Case cases[] = {
        {{.phase = Phase::removing, .filesToRemove = 3, .filesRemoved = 1},
         "Removing 3 files",
         "Removing 3 files from Receipts",
         "removing files",
         1.0 / 3},
        {{.phase = Phase::removing},
         "Removing 0 files",
         "Removing 0 files from Receipts",
         "removing files",
         1.0},
        {{.phase = Phase::removing, .filesToRemove = 2, .filesRemoved = 5},
         "Removing 2 files",
         "Removing 2 files from Receipts",
         "removing files",
         1.0},
        {{.messagesDone = 1, .totalMessages = 4, .totalFiles = 120, .filesWritten = 1},
         "Writing 1 file",
         "Writing 1 file to Receipts",
         "writing files",
         0.25},
        {{.totalMessages = 4, .totalFiles = 120},
         "Checking 120 files",
         "Checking 120 files in Receipts",
         "checking files",
         0.0},
        {{}, "Writing files", "Writing files to Receipts", "writing files", 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.progress.headline(), c.headline);
        EXPECT_EQ(c.progress.headline("Receipts"), c.headlineWithFolder);
        EXPECT_EQ(c.progress.activity(), c.activity);
        EXPECT_DOUBLE_EQ(c.progress.fractionDone(), c.fraction);
    }
}

TEST(TreeSyncProgressTest, DetailJoinsItsParts) {
    // A part whose counter is zero is left out together with its separator, as the later cases
    // show.
    EXPECT_EQ(
        TreeSyncProgress({.messagesDone = 12, .totalMessages = 40, .messagesFetched = 3, .cloudOnlyFiles = 2})
            .detail(),
        "12 of 40 emails \u00B7 3 from Gmail \u00B7 2 in the cloud only");
    // Counts beyond their total are capped, so 9 of 4 reads "4 of 4".
    EXPECT_EQ(TreeSyncProgress({.phase = Phase::removing, .filesToRemove = 4, .filesRemoved = 9}).detail(),
              "4 of 4");
    EXPECT_EQ(TreeSyncProgress({.messagesDone = 50, .totalMessages = 40}).detail(), "40 of 40 emails");
    // With no totals there is nothing to say, and the result is no value instead of an empty text.
    EXPECT_EQ(TreeSyncProgress{}.detail(), std::nullopt);
}

} // namespace
} // namespace corvane
