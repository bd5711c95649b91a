/*
 * Builds a message's file name from its date, sender, subject and id. The date, sender and id are
 * settled first and the subject gets the bytes they leave, so it is the part that shrinks as the
 * others grow. The sender is cut to 64 bytes beforehand, while the id is sanitised but not
 * shortened.
 */
#include "core/render/MessageFilenameGenerator.h"

#include "core/render/UtcDateText.h"
#include "core/text/FilenameSanitizer.h"
#include "core/text/UnicodeText.h"

namespace corvane::MessageFilenameGenerator {
namespace {

// Whole characters within `limit` bytes, trimmed of white space at the ends unless that
// leaves nothing.
std::string truncated(std::string text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::string kept = unicode::prefixWithinBytes(text, limit);
    std::string trimmed = unicode::trim(kept, unicode::isWhitespace);
    return trimmed.empty() ? kept : trimmed;
}

constexpr std::size_t nameBudget = 240;
constexpr std::size_t separatorBytes = 9; // " - ", " - ", " [" and "]"
constexpr std::size_t extensionAllowance = 4;
constexpr std::size_t smallestSubjectBudget = 8;

} // namespace

std::string filename(const MessageRecord& record, std::string_view fileExtension) {
    const auto date = record.createdAt ? record.createdAt : record.internalDate;
    const std::string dateText = date ? utcTimestampText(*date) : "No date";

    const std::string senderText = record.fromName    ? *record.fromName
                                   : record.fromEmail ? *record.fromEmail
                                                      : "Unknown sender";
    const std::string sender = truncated(FilenameSanitizer::sanitize(senderText, "Unknown sender"), 64);
    const std::string id = FilenameSanitizer::sanitize(record.messageId, "message");

    // The extension counts as four bytes whatever its real length, so a longer one adds to the
    // total.
    const std::size_t used =
        dateText.size() + sender.size() + id.size() + separatorBytes + extensionAllowance;
    // The larger of 8 and what is left, tested before subtracting because the sizes are unsigned
    // and would wrap. A 20-byte date, 64-byte sender and 16-byte id make used 113, leaving 127 for
    // the subject.
    const std::size_t budget =
        used + smallestSubjectBudget + 1 > nameBudget ? smallestSubjectBudget : nameBudget - used;
    const std::string subject =
        truncated(FilenameSanitizer::sanitize(record.subject.value_or("No subject"), "No subject"), budget);

    std::string name = dateText + " - " + sender + " - " + subject + " [" + id + "]";
    name += fileExtension;
    return name;
}

} // namespace corvane::MessageFilenameGenerator
