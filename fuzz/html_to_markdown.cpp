// Feeds arbitrary bytes, as a message's HTML body, to the Markdown converter, and reads the
// Markdown back as a viewer would: it holds no raw HTML beyond the converter's own tags and
// no link or image that runs script or carries data.

#include "core/platform/Utf8.h"
#include "core/render/AddressProbe.h"
#include "core/render/markdown/HTMLToMarkdown.h"
#include "fuzz/FuzzCheck.h"
#include "tests/render/markdown/MarkdownReadBack.h"

#include <map>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane;
    const std::string_view input = fuzz::bytesOf(data, size);
    const std::map<std::string, std::string> images{{"logo@corp", "attachments/t1/logo one.png"}};

    for (const bool formatted : {false, true}) {
        const std::string markdown = convertHTMLToMarkdown(input, images, formatted);
        fuzz::check(utf8::isValid(markdown), "the Markdown is not UTF-8", markdown);
        for (const auto& raw : testing::rawHtmlNodes(markdown))
            fuzz::check(testing::isIntended(raw, formatted), "unintended raw HTML in the Markdown", markdown);
        for (const auto& destination : testing::linkAndImageDestinations(markdown)) {
            const std::string probe = addressProbe(destination);
            fuzz::check(!probe.starts_with("javascript:") && !probe.starts_with("vbscript:") &&
                            !probe.starts_with("data:"),
                        "an active link or image address in the Markdown", markdown);
        }
    }
    return 0;
}
