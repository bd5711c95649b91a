/*
 * Pins the exact text that TreeMessageJob::inputsText joins from a mapping, a message, the file
 * stem, two flags and an optional summary, first with several values unset and then with them
 * filled in.
 */
#include "core/tree/TreeMessageJob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace corvane {
namespace {

// Stored files remember the digest of this text: any change to it renders every file again.
TEST(TreeMessageJobTest, InputsTextKeepsTheFormStoredDigestsWereTakenOf) {
    MappingRecord mapping;
    mapping.messageFormat = "markdown";
    mapping.attachmentsMode = "extracted";
    mapping.attachmentTypes = "pdf";
    mapping.includeRawEml = true;
    MessageRecord message;
    message.messageId = "m1";
    message.subject = "Hello";
    message.fromEmail = "ann@example.com";
    // Unset values keep their place, so later fields don't shift: the date reads -1 and the
    // missing sender name leaves two bars in a row.
    EXPECT_EQ(TreeMessageJob::inputsText(mapping, message, "stem", false, false, nullptr),
              "v4|markdown|m1|-1|Hello||ann@example.com|extracted|pdf|false|true|false|stem");

    message.internalDate = 1'700'000'000'000;
    message.fromName = "Ann";
    mapping.hardened = true;
    SummaryRecord summary;
    summary.summary = "Short";
    summary.writtenAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'100));
    // The flags and the summary add fields at the end only when present. The message date is in
    // milliseconds, the summary's time in seconds with one decimal.
    EXPECT_EQ(TreeMessageJob::inputsText(mapping, message, "stem", true, true, &summary),
              "v4|markdown|m1|1700000000000|Hello|Ann|ann@example.com|extracted|pdf|false|true|true|stem"
              "|draft|scheduled|Short|1700000100.0");
}

} // namespace
} // namespace corvane
