/*
 * Checks how a batch of messages turns into file names: grouping into conversations, stems made
 * unique by a count, and attachment names handed out inside one conversation's folder. The object
 * from attachmentNames keeps state, because a name handed out is remembered with its content hash
 * and shapes later answers. The order of calls within a test therefore decides the numbers it
 * expects. Messages are built in memory, and the disk is used just to prove that names at the
 * length limit can be created.
 */
#include "core/tree/TreeSyncPlan.h"

#include "core/render/MessageFilenameGenerator.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvane {
namespace {

// Account, date and sender are fixed, so two records with the same arguments give the same file
// name. The stem check below relies on that when it builds m1 a second time.
MessageRecord message(const std::string& id, const std::string& threadId, const std::string& subject) {
    MessageRecord record;
    record.accountId = "acc";
    record.messageId = id;
    record.threadId = threadId;
    record.internalDate = 1'700'000'000;
    record.subject = subject;
    record.fromName = "Ann";
    return record;
}

// The thread of the first message leads, so t2 comes before t1 although it sorts after it. Within
// t2 the messages keep their input order, m1 then m3.
TEST(TreeSyncPlanTest, GroupsByThreadInFirstAppearanceOrder) {
    const TreeSyncPlan plan({message("m1", "t2", "a"), message("m2", "t1", "b"), message("m3", "t2", "c")});
    EXPECT_EQ(plan.orderedThreadIds, (std::vector<std::string>{"t2", "t1"}));
    ASSERT_EQ(plan.jobsByThread.at("t2").size(), 2u);
    EXPECT_EQ(plan.jobsByThread.at("t2")[1].message->messageId, "m3");
    EXPECT_EQ(plan.jobsByThread.at("t2")[0].stem,
              MessageFilenameGenerator::filename(message("m1", "t2", "a"), ""));
}

// The count is kept under the base passed in, not under the result. Three calls with "X" end at "X
// (3)", while "X (2)" passed as a base has no count yet and comes back unchanged.
TEST(TreeSyncPlanTest, RepeatedStemsAreNumberedPerPlainBase) {
    std::unordered_map<std::string, int> counts;
    EXPECT_EQ(TreeSyncPlan::uniqueStem("X", counts), "X");
    EXPECT_EQ(TreeSyncPlan::uniqueStem("X", counts), "X (2)");
    EXPECT_EQ(TreeSyncPlan::uniqueStem("X", counts), "X (3)");
    EXPECT_EQ(TreeSyncPlan::uniqueStem("X (2)", counts), "X (2)");
    EXPECT_EQ(TreeSyncPlan::uniqueStem("Release 1.2 [id]", counts), "Release 1.2 [id]");
    // The number goes before the last dot, even in a title: "Release 1" and ".2 [id]" are split
    // and " (2)" lands between them.
    EXPECT_EQ(TreeSyncPlan::uniqueStem("Release 1.2 [id]", counts), "Release 1 (2).2 [id]");
}

// An extension needs text on both sides of the last dot. ".profile" has nothing before it and
// "trailing." nothing after, so both take the number at the end; "a.tar.gz" splits at ".gz" alone.
TEST(TreeSyncPlanTest, NumberedNamesFollowTheExtensionRule) {
    EXPECT_EQ(numberedName("report.pdf", 2), "report (2).pdf");
    EXPECT_EQ(numberedName("notes", 3), "notes (3)");
    EXPECT_EQ(numberedName(".profile", 2), ".profile (2)");
    EXPECT_EQ(numberedName("trailing.", 2), "trailing. (2)");
    EXPECT_EQ(numberedName("a.tar.gz", 2), "a.tar (2).gz");
}

// Two attachments of one message sharing a name of the longest length a file may have.
TEST(TreeSyncPlanTest, NumberedNamesAtTheLengthLimitShortenTheStem) {
    testing::TemporaryDirectory directory;
    const std::string ascii = std::string(251, 'a') + ".pdf";
    // One accented letter is two bytes in UTF-8, so 124 of them take 248 bytes, and with "x" and
    // "y.docx" the name reaches exactly 255.
    const auto accents = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "\u00E9";
        return text;
    };
    // The cut falls inside a two-byte character, which goes whole.
    const std::string accented = "x" + accents(124) + "y.docx";
    // Here the extension is so long that it can't be kept beside a number, so the whole name is
    // cut to 251 bytes and " (2)" ends it.
    const std::string longExtension = "a." + std::string(253, 'e');
    // For the accented name, 255 less four bytes for " (2)" and five for ".docx" leaves 246 for
    // the stem. "x" and 122 accents take 245, and the odd byte left would be half a letter, so the
    // result is 254 bytes long.
    const std::vector<std::pair<std::string, std::string>> cases{
        {ascii, std::string(247, 'a') + " (2).pdf"},
        {accented, "x" + accents(122) + " (2).docx"},
        {std::string(255, 'n'), std::string(251, 'n') + " (2)"},
        {longExtension, longExtension.substr(0, 251) + " (2)"},
    };
    for (const auto& [name, numbered] : cases) {
        ASSERT_EQ(name.size(), 255u);
        EXPECT_EQ(numberedName(name, 2), numbered);
        // A two-digit number is one byte longer, so the stem must give up more than it did for 2.
        EXPECT_LE(numberedName(name, 12).size(), 255u);
        // The file system takes it.
        std::ofstream file(directory / numbered);
        EXPECT_TRUE(file.good()) << numbered;
    }

    auto names = TreeSyncPlan::attachmentNames("t1", {}, {});
    // The hashes differ, so the second request is other content and can't share the first path.
    // The limit must hold here too, not just in numberedName.
    const auto first = names.uniqueAttachmentName("h1", ascii);
    const auto second = names.uniqueAttachmentName("h2", ascii);
    EXPECT_EQ(first, "attachments/t1/" + ascii);
    EXPECT_EQ(second, "attachments/t1/" + std::string(247, 'a') + " (2).pdf");
}

// Many attachments of one name are numbered in turn, and a number taken some other way (a name
// the manifest already holds) is still skipped.
TEST(TreeSyncPlanTest, AttachmentsOfOneNameAreNumberedInTurnAroundTakenNames) {
    const std::vector<TreeAttachmentRefRecord> refs{
        {"m", "x", "t1", "1", "h0", "attachments/t1/scan (3).pdf"}};
    auto names = TreeSyncPlan::attachmentNames("t1", {}, refs);
    std::vector<std::string> paths;
    for (int i = 1; i <= 5; ++i) {
        paths.push_back(names.uniqueAttachmentName("h" + std::to_string(i), "scan.pdf"));
    }
    // The reference for h0 holds number 3 before the loop starts. So h1 gets the plain name, h2
    // gets 2, h3 finds 3 taken and moves to 4, and h4 and h5 go on from there.
    EXPECT_EQ(paths, (std::vector<std::string>{"attachments/t1/scan.pdf", "attachments/t1/scan (2).pdf",
                                               "attachments/t1/scan (4).pdf", "attachments/t1/scan (5).pdf",
                                               "attachments/t1/scan (6).pdf"}));
    // A known hash is answered with its recorded path before any numbering, whether it came from a
    // stored reference (h0) or from an earlier call (h2).
    EXPECT_EQ(names.uniqueAttachmentName("h0", "scan.pdf"), "attachments/t1/scan (3).pdf");
    EXPECT_EQ(names.uniqueAttachmentName("h2", "scan.pdf"), "attachments/t1/scan (2).pdf");
}

TEST(TreeSyncPlanTest, CandidatePathsAreAlwaysTheThreeForms) {
    EXPECT_EQ(TreeSyncPlan::candidatePaths("s"),
              (std::vector<std::string>{"messages/s.md", "messages/s.html", "eml/s.eml"}));
}

TEST(TreeSyncPlanTest, AttachmentNamesReuseKnownContentAndSkipTakenNames) {
    TreeManifest manifest;
    manifest["attachments/t1/scan.pdf"] =
        TreeFileRecord{"m", "attachments/t1/scan.pdf", "h1", {}, 1, {}, {}, {}};
    // "attachments/t10" begins with the text "attachments/t1", so a prefix test without the
    // closing slash would wrongly count this file as t1's.
    manifest["attachments/t10/other.pdf"] =
        TreeFileRecord{"m", "attachments/t10/other.pdf", "h9", {}, 1, {}, {}, {}};
    manifest["attachments/t1/../../escape.pdf"] =
        TreeFileRecord{"m", "attachments/t1/../../escape.pdf", "h8", {}, 1, {}, {}, {}};
    // h1 is known twice, as scan.pdf in the manifest and renamed.pdf here, and the manifest's path
    // wins. h2 is known from this list alone.
    const std::vector<TreeAttachmentRefRecord> refs{
        {"m", "x", "t1", "1", "h2", "attachments/t1/scan (2).pdf"},
        {"m", "x", "t1", "2", "h1", "attachments/t1/renamed.pdf"}};
    auto names = TreeSyncPlan::attachmentNames("t1", manifest, refs);
    EXPECT_EQ(names.folder, "attachments/t1");
    EXPECT_EQ(names.uniqueAttachmentName("h1", "whatever.pdf"), "attachments/t1/scan.pdf");
    EXPECT_EQ(names.uniqueAttachmentName("h2", "x.pdf"), "attachments/t1/scan (2).pdf");
    // New content asking for scan.pdf finds the plain name held by h1 and number 2 held by h2, so
    // it gets 3.
    EXPECT_EQ(names.uniqueAttachmentName("h3", "scan.pdf"), "attachments/t1/scan (3).pdf");
    EXPECT_EQ(names.uniqueAttachmentName("h3", "again.pdf"), "attachments/t1/scan (3).pdf");
    EXPECT_EQ(names.uniqueAttachmentName("h9", "other.pdf"), "attachments/t1/other.pdf")
        << "another thread's folder reserves nothing here";
    EXPECT_EQ(names.uniqueAttachmentName("h8", "escape.pdf"), "attachments/t1/escape.pdf")
        << "a stored path that leaves the folder is never handed out";
    // An empty thread id still needs a folder of its own, or its attachments would land directly
    // in "attachments".
    EXPECT_EQ(TreeSyncPlan::attachmentNames("", {}, {}).folder, "attachments/thread");
}

// The last argument turns on case folding. Names that differ in case alone would be one file on
// such a volume, so the second is numbered, but it keeps its own spelling.
TEST(TreeSyncPlanTest, CaseFoldingVolumesNeverShareANameAcrossLetterCase) {
    auto folded = TreeSyncPlan::attachmentNames("t", {}, {}, true);
    EXPECT_EQ(folded.uniqueAttachmentName("h1", "Report.pdf"), "attachments/t/Report.pdf");
    EXPECT_EQ(folded.uniqueAttachmentName("h2", "report.pdf"), "attachments/t/report (2).pdf");
    // This is a plain e followed by a combining accent; the next name has the capital letter as
    // one code point. They still collide, so names are compared after both case and composition
    // are evened out.
    EXPECT_EQ(folded.uniqueAttachmentName("h3", "Cafe\xCC\x81.txt"), "attachments/t/Cafe\xCC\x81.txt");
    EXPECT_EQ(folded.uniqueAttachmentName("h4", "CAF\xC3\x89.txt"), "attachments/t/CAF\xC3\x89 (2).txt");

    auto exact = TreeSyncPlan::attachmentNames("t", {}, {});
    exact.uniqueAttachmentName("h1", "Report.pdf");
    EXPECT_EQ(exact.uniqueAttachmentName("h2", "report.pdf"), "attachments/t/report.pdf");
}

} // namespace
} // namespace corvane
