// Feeds arbitrary bytes to the HTML document layer and the message page sanitiser, and
// checks what a browser would see: the page, read again, holds no active content.

#include "core/platform/AsciiText.h"
#include "core/platform/Utf8.h"
#include "core/render/html/HtmlDocument.h"
#include "core/render/MessageHTMLRenderer.h"
#include "fuzz/FuzzCheck.h"

#include <string>
#include <string_view>

namespace {

using namespace corvane;

using fuzz::fail;

std::string withoutControlsAndSpaces(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 0x20)
            out += c;
    return ascii::lowercased(out);
}

void checkPage(const std::string& page) {
    const html::Document reread = html::Document::parse(page);
    if (!reread
             .select(
                 "script, iframe, frame, frameset, object, embed, applet, portal, base, meta[http-equiv], "
                 "noscript, noembed, noframes, xmp, template, form")
             .empty())
        fail("active element", page);
    if (reread.select("meta[charset]").size() != 1)
        fail("meta charset count", page);
    for (const html::Node* element : reread.allElements()) {
        for (const auto& attribute : element->attributes()) {
            const std::string name = ascii::lowercased(attribute.name);
            const std::string value = withoutControlsAndSpaces(attribute.value);
            if (name.starts_with("on") || name == "srcdoc")
                fail("event handler or srcdoc", page);
            if (value.starts_with("javascript:") || value.starts_with("vbscript:"))
                fail("script URL", page);
            if ((name == "href" || name == "xlink:href" || name == "action" || name == "formaction") &&
                value.starts_with("data:"))
                fail("data URL", page);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);

    // The document layer. A tree the parser built from broken markup (forms inside forms,
    // say) need not read back the same, so only the text's form is checked here.
    // Past the parser's budget the document layer refuses the input, as it says.
    try {
        const std::string serialised = html::Document::parse(input).outerHtml();
        if (!utf8::isValid(serialised))
            fail("invalid UTF-8", serialised);
    } catch (const html::HtmlBudgetError&) {
    }

    // A page that never reads back the same throws, which the fuzzer reports like a crash:
    // each such input is a parser quirk to handle. The head block's values are the user's own metadata,
    // escaped but not sanitised, so they stay fixed here.
    const std::vector<MessageMarkdownRenderer::MetadataEntry> entries{
        MessageMarkdownRenderer::MetadataEntry::field("subject", "Re: \"plans\" <&>")};
    const std::string page =
        MessageHTMLRenderer::sanitizedDocument(input, "Re: plans", entries, {{"a", "attachments/t/a.png"}});
    checkPage(page);
    return 0;
}
