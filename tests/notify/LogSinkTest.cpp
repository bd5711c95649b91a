/*
 * Checks the path of a log message from a write to its two destinations: a journal that takes
 * public and private text, and a debug.log file that gets time-stamped redacted lines. The file
 * exists only under a storage root, which may be set after the first writes; lines written before
 * that are held back up to a limit. Journal entries are grouped by a category read from the start
 * of the text. A manual clock makes the stamps exact, and the last test covers the process-wide
 * front end.
 */
#include "core/notify/LogSink.h"

#include "core/notify/AppLog.h"
#include "core/notify/InMemoryUnifiedLog.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace corvane {
namespace {

using testing::ManualClock;
using testing::TemporaryDirectory;

// Binary mode keeps each byte as written, which the line break and UTF-8 tests depend on. A file
// that can't be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Letters, including accented ones, and hyphens may form a category. A capital, digit, underscore,
// full stop or space before the colon, or an empty prefix, sends the text to "app". Later colons
// don't matter, so "sync: a: b" is still "sync".
TEST(LogCategory, IsTheLowerCasePrefixBeforeTheFirstColon) {
    struct Case {
        std::string text;
        std::string category;
    };
    const Case cases[] = {
        {"sync: started", "sync"},
        {"tree-sync: wrote 3 files", "tree-sync"},
        {"préparation: ok", "préparation"},
        {"sync: a: b", "sync"},
        {"Sync: started", "app"},
        {"sync2: started", "app"},
        {"oauth_2: x", "app"},
        {"tree.sync: x", "app"},
        {" sync: started", "app"},
        {"two words: x", "app"},
        {": nothing before", "app"},
        {"no colon at all", "app"},
        {"", "app"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppLog::category(c.text), c.category) << c.text;
}

// The order of the members matters: the sink is built from the journal and the clock, and debugLog
// from root, so each must come after what it uses. The sink reads this same clock object, so
// advancing it in a test moves the next stamp.
class LogSinkTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryUnifiedLog> journal = std::make_shared<InMemoryUnifiedLog>();
    ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1740816309))};
    TemporaryDirectory root;
    LogSink sink{journal, clock};
    std::filesystem::path debugLog = root / "debug.log";
};

TEST_F(LogSinkTest, JournalTakesPublicTextAndFullTextOnlyAsPrivateArgument) {
    sink.write("sync: started");
    sink.write(LogMessage::of("auth: signed in ", logEmail("alice@example.com")));

    std::vector<InMemoryUnifiedLog::Entry> entries = journal->entries();
    ASSERT_EQ(entries.size(), 2u);
    // With nothing private in the message, the private argument is absent rather than a second
    // copy of the text.
    EXPECT_EQ(entries[0],
              (InMemoryUnifiedLog::Entry{{"dev.marrowby.Corvane", "sync"}, "sync: started", std::nullopt}));
    EXPECT_EQ(entries[1], (InMemoryUnifiedLog::Entry{{"dev.marrowby.Corvane", "auth"},
                                                     "auth: signed in a…@example.com",
                                                     "auth: signed in alice@example.com"}));
}

TEST_F(LogSinkTest, MakesOneLoggerPerCategory) {
    sink.write("sync: one");
    sink.write("Sync: two");
    sink.write("sync: three");
    sink.write("no category");
    std::vector<UnifiedLog::Logger> made = journal->loggersMade();
    // Four writes need two loggers: "Sync: two" and "no category" both fall back to "app". They
    // are listed in order of first use.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].category, "sync");
    EXPECT_EQ(made[1].category, "app");
}

TEST_F(LogSinkTest, FileGetsTimeStampAndRedactedTextOnly) {
    sink.setStorageRoot(root.path());
    sink.write(LogMessage::of("auth: token for ", logEmail("alice@example.com"), " ", logPrivate("secret")));
    // 61 seconds carry over into the minutes, from 08:05:09 to 08:06:10.
    clock.advance(std::chrono::seconds(61));
    sink.write("sync: done");

    EXPECT_EQ(readFile(debugLog), "2025-03-01T08:05:09Z auth: token for a…@example.com <private>\n"
                                  "2025-03-01T08:06:10Z sync: done\n");
    struct stat info{};
    ASSERT_EQ(::stat(debugLog.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: a new file is readable and
    // writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogSinkTest, FileIsWrittenWhenTheJournalIsSwitchedOff) {
    // False makes a journal that is switched off and records nothing; the file must not depend on
    // it.
    auto quiet = std::make_shared<InMemoryUnifiedLog>(false);
    sink.setUnifiedLog(quiet);
    sink.setStorageRoot(root.path());
    sink.write("sync: done");
    EXPECT_TRUE(quiet->entries().empty());
    EXPECT_EQ(readFile(debugLog), "2025-03-01T08:05:09Z sync: done\n");
}

TEST_F(LogSinkTest, ExistingFileIsAppendedToAndKeepsItsMode) {
    {
        std::ofstream(debugLog) << "earlier line\n";
    }
    // This is mode 0640, chosen to differ from the 0600 of a new file, so that a sink resetting
    // the mode on opening would be noticed.
    std::filesystem::permissions(debugLog, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read);
    sink.setStorageRoot(root.path());
    sink.write("sync: more");
    EXPECT_EQ(readFile(debugLog), "earlier line\n2025-03-01T08:05:09Z sync: more\n");
    struct stat info{};
    ASSERT_EQ(::stat(debugLog.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(LogSinkTest, LineBreaksInsideATextCannotForgeADatedLine) {
    sink.setStorageRoot(root.path());
    // A line feed, a CR LF pair and a lone carriage return each become one line feed and a tab.
    // Every line that starts with a stamp is therefore the start of an entry, and the tabbed ones
    // continue it.
    sink.write("sync: a\n2025-01-01T00:00:00Z auth: forged\r\nthird\rfourth");
    EXPECT_EQ(readFile(debugLog), "2025-03-01T08:05:09Z sync: a\n"
                                  "\t2025-01-01T00:00:00Z auth: forged\n"
                                  "\tthird\n"
                                  "\tfourth\n");
}

TEST_F(LogSinkTest, InvalidUtf8AndHugeTextsAreWrittenWhole) {
    sink.setStorageRoot(root.path());
    std::string huge(1 << 20, 'x');
    // The byte C3 opens a two-byte sequence that "(" can't complete, so just that byte is replaced
    // and the bracket survives. The lone FF byte checks that the private text is repaired as well.
    sink.write(LogMessage::of("sync: \xC3(", logPrivate("\xff")));
    sink.write(LogMessage::of("sync: ", huge));

    EXPECT_EQ(journal->entries()[0].publicText, "sync: \xEF\xBF\xBD(<private>");
    EXPECT_EQ(journal->entries()[0].privateText, "sync: \xEF\xBF\xBD(\xEF\xBF\xBD");
    EXPECT_EQ(readFile(debugLog), "2025-03-01T08:05:09Z sync: \xEF\xBF\xBD(<private>\n"
                                  "2025-03-01T08:05:09Z sync: " +
                                      huge + "\n");
}

TEST_F(LogSinkTest, WithoutAStorageRootOnlyTheJournalIsWritten) {
    sink.write("launch: before storage");
    // An explicit empty root behaves like one never set: the journal goes on and no file appears.
    sink.setStorageRoot(std::nullopt);
    sink.write("launch: storage failed");
    EXPECT_EQ(journal->entries().size(), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(root.path()));
}

TEST_F(LogSinkTest, LinesBeforeTheStorageRootIsKnownReachTheFileLater) {
    // Writes two lines more than the buffer holds, one second apart, so the stamps tell which
    // lines were kept and when they were written.
    for (std::size_t i = 0; i < DebugLogFile::earlyLineLimit + 2; ++i) {
        sink.write(LogMessage::of("launch: line ", i));
        clock.advance(std::chrono::seconds(1));
    }
    sink.setStorageRoot(root.path());
    sink.write("storage: ready");

    std::istringstream lines(readFile(debugLog));
    std::vector<std::string> written;
    for (std::string line; std::getline(lines, line);)
        written.push_back(line);
    // The held lines plus the one written after the root was set.
    ASSERT_EQ(written.size(), DebugLogFile::earlyLineLimit + 1);
    EXPECT_EQ(written.front(), "2025-03-01T08:05:11Z launch: line 2"); // the two oldest were dropped
    // This time is tied to a limit of 256: 258 lines move the clock by 258 seconds, or 4:18, from
    // 08:05:09 to 08:09:27. Changing the limit means changing this string.
    EXPECT_EQ(written.back(), "2025-03-01T08:09:27Z storage: ready");
}

TEST_F(LogSinkTest, UnopenableFileLosesTheLineAndTheNextLineTriesAgain) {
    std::filesystem::path missing = root / "not-yet";
    // The root is set but its directory doesn't exist, and the sink doesn't create it. Unlike
    // lines written before any root is known, this one isn't held back for later; it reaches the
    // journal alone.
    sink.setStorageRoot(missing);
    sink.write("sync: lost");
    EXPECT_EQ(journal->entries().size(), 1u);

    std::filesystem::create_directory(missing);
    sink.write("sync: kept");
    EXPECT_EQ(readFile(missing / "debug.log"), "2025-03-01T08:05:09Z sync: kept\n");
}

TEST_F(LogSinkTest, LinesFromManyThreadsNeverInterleave) {
    sink.setStorageRoot(root.path());
    constexpr int threads = 8;
    constexpr int linesPerThread = 200;
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([this, t] {
            // Each thread has its own letter and length, from 500 to 759 characters, so a mix of
            // two lines can't pass for a whole one.
            std::string body(500 + t * 37, static_cast<char>('a' + t));
            for (int i = 0; i < linesPerThread; ++i)
                sink.write(LogMessage::of("sync: ", t, " ", body));
        });
    }
    // Destroying a jthread joins it, so all writes are finished before the file is read.
    workers.clear();

    std::istringstream lines(readFile(debugLog));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        std::string prefix = "2025-03-01T08:05:09Z sync: ";
        ASSERT_EQ(line.substr(0, prefix.size()), prefix);
        // Reads the thread number as a single digit, which limits the test to ten threads.
        int t = line[prefix.size()] - '0';
        ASSERT_EQ(line,
                  prefix + std::to_string(t) + " " + std::string(500 + t * 37, static_cast<char>('a' + t)));
    }
    // The checks above would miss a line that was lost completely; the total of 1600 catches that.
    EXPECT_EQ(count, threads * linesPerThread);
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

// The journal is shared by the whole process, so setting it here affects code outside this test. A
// message goes to the journal in place at the time of the write: the first entry stays in the old
// one, and the second appears only in the new one.
TEST(AppLog, WritesThroughTheReplaceableJournal) {
    auto journal = std::make_shared<InMemoryUnifiedLog>();
    auto next = std::make_shared<InMemoryUnifiedLog>();
    AppLog::setUnifiedLog(journal);
    AppLog::write(LogMessage::of("storage: root is ", logPrivate("/home/me")));
    AppLog::setUnifiedLog(next);
    AppLog::write("storage: second");
    AppLog::setUnifiedLog(nullptr);

    ASSERT_EQ(journal->entries().size(), 1u);
    EXPECT_EQ(journal->entries()[0].publicText, "storage: root is <private>");
    EXPECT_EQ(journal->entries()[0].privateText, "storage: root is /home/me");
    ASSERT_EQ(next->entries().size(), 1u);
    EXPECT_EQ(next->entries()[0].logger.category, "storage");
}

} // namespace
} // namespace corvane
