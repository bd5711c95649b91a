/*
 * Checks how a log message is put together from segments into two texts: a redacted one and a full
 * one. Each segment adds its own wording to both forms, and the message counts as private as soon
 * as one segment's two wordings differ. The helper types supply a mapping, an enum and an error
 * for the segments to format.
 */
#include "core/notify/LogMessage.h"

#include "core/base/CancellationError.h"
#include "core/base/LoggableError.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct Mapping {
    std::string id;
    std::string displayName;
};

enum class Phase { listing };
// The enum segment gets its text from this overload, so "listing" in the expected line comes from
// here.
std::string toString(Phase) {
    return "listing";
}

// The text holds a refresh token shape and an address, so a segment that skipped scrubbing would
// show up in either form.
struct LoggableTestError : CorvaneError, LoggableError {
    LoggableTestError() : CorvaneError("Refresh 1//0abcdefghijk failed for bob@example.com") {}
};

TEST(LogMessage, LiteralHasOneFormAndNoPrivateValues) {
    LogMessage message = "storage: opened";
    EXPECT_EQ(message.redacted, "storage: opened");
    EXPECT_EQ(message.full, "storage: opened");
    EXPECT_FALSE(message.hasPrivateValues);
    EXPECT_EQ(message.description(), "storage: opened");
}

TEST(LogMessage, PlainValuesAreTakenUnchangedInBothForms) {
    // Plain values are not scrubbed: even a token-shaped string passes through, so a caller must
    // wrap anything sensitive in a log segment.
    std::string token = "ya29.not-scrubbed";
    LogMessage message =
        LogMessage::of("sync: ", 42, " ", -7, " ", 1.5, " ", true, " ", Phase::listing, " ",
                       std::chrono::milliseconds(2500), " ", std::optional<int>(), " ",
                       std::chrono::system_clock::time_point(std::chrono::seconds(1740816309)), " ", token);
    EXPECT_EQ(message.redacted,
              "sync: 42 -7 1.5 true listing 2.5s none 2025-03-01T08:05:09Z ya29.not-scrubbed");
    EXPECT_EQ(message.full, message.redacted);
    EXPECT_FALSE(message.hasPrivateValues);
}

TEST(LogMessage, SegmentsFillEachForm) {
    LogMessage message =
        LogMessage::of("tree-sync: ", logMapping(Mapping{"0123456789ab", "Receipts"}), " for ",
                       logEmail("alice@example.com"), " said ", logRedacting("Bearer abc token=xyz"), " ",
                       logPrivate(17), ": ", logError(LoggableTestError()));
    // The id is cut to eight characters, and the folder name is missing here. Scrubbed text and
    // the error text read the same in both forms.
    EXPECT_EQ(message.redacted, "tree-sync: folder 01234567 for a…@example.com said Bearer <redacted> "
                                "token=<redacted> <private>: Refresh <redacted> failed for b…@example.com");
    EXPECT_EQ(message.full, "tree-sync: Receipts (01234567) for alice@example.com said Bearer <redacted> "
                            "token=<redacted> 17: Refresh <redacted> failed for b…@example.com");
    EXPECT_TRUE(message.hasPrivateValues);
}

TEST(LogMessage, PrivateMarkingFollowsWhetherTheFormsDiffered) {
    // An empty address gives an empty text in both forms, so nothing differs and the mark stays
    // off.
    EXPECT_FALSE(LogMessage::of("a", logEmail("")).hasPrivateValues);
    EXPECT_FALSE(LogMessage::of("a", logRedacting("alice@example.com")).hasPrivateValues);
    LogMessage noAtSign = LogMessage::of(logEmail("bob"));
    EXPECT_TRUE(noAtSign.hasPrivateValues);
    EXPECT_EQ(noAtSign.redacted, "…");
    EXPECT_EQ(noAtSign.full, "bob");
    // A Smart Folder always differs: its name only ever appears in full.
    EXPECT_TRUE(LogMessage::of(logMapping("x", "folder x")).hasPrivateValues);
    // Never set back once set, and kept when a message is appended to another.
    EXPECT_TRUE(LogMessage::of(logPrivate("p"), " later").hasPrivateValues);
    EXPECT_TRUE(LogMessage::of("prefix ", LogMessage::of(logPrivate("p"))).hasPrivateValues);
}

TEST(LogMessage, ErrorSegmentOfAnyErrorKeepsItsTextOutOfTheRedactedForm) {
    LogMessage plain = LogMessage::of("sync: ", logError(std::runtime_error("alice@example.com is gone")));
    // A plain runtime_error is reduced to its type name here, while the full form keeps the
    // message with its address shortened.
    EXPECT_EQ(plain.redacted, "sync: std::runtime_error");
    EXPECT_EQ(plain.full, "sync: a…@example.com is gone");

    LogMessage cancelled = LogMessage::of("sync: ", logError(std::make_exception_ptr(CancellationError())));
    EXPECT_EQ(cancelled.redacted, "sync: cancelled");
    EXPECT_EQ(cancelled.full, "sync: The operation was cancelled.");
}

} // namespace
} // namespace corvane
