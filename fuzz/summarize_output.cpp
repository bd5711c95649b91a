// Feeds arbitrary bytes, as a summariser command might print them, to the reader of its answer.

#include "core/summarize/SummarizeOutputParser.h"
#include "fuzz/FuzzCheck.h"

#include <set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view input = fuzz::bytesOf(data, size);

    const auto array = SummarizeOutputParser::extractFirstJSONArray(input);
    if (array) {
        fuzz::check(array->starts_with('[') && array->ends_with(']'), "the array found is not bracketed",
                    input);
        fuzz::check(input.find(*array) != std::string_view::npos, "the array found is not part of the answer",
                    input);
    }

    const std::set<std::string> allowed{"m1", "m2", "18c2f0a1b2c3d4e5"};
    try {
        const auto lines = SummarizeOutputParser::parse(input, allowed);
        fuzz::check(array.has_value(), "an answer without an array parsed", input);
        std::set<std::string> seen;
        for (const auto& line : lines) {
            fuzz::check(allowed.contains(line.messageId), "a summary for a message outside the batch", input);
            fuzz::check(seen.insert(line.messageId).second, "two summaries for one message", input);
        }
    } catch (const SummarizeOutputError& error) {
        // The error text is shown and logged, so it never quotes the command's output (our own
        // texts hold no "[", so finding the array in one means it was quoted).
        if (error.kind() == SummarizeOutputError::Kind::malformedJSON) {
            fuzz::check(array.has_value(), "malformed JSON without an array", input);
            fuzz::check(std::string_view(error.what()).find(*array) == std::string_view::npos,
                        "the error quotes the command's output", error.what());
        }
    }
    // Any other exception escapes and is reported as a crash.
    return 0;
}
