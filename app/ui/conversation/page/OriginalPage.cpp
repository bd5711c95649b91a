#include "app/ui/conversation/page/OriginalPage.h"

#include "app/ui/conversation/page/MessagePage.h"
#include "core/render/ContentID.h"
#include "core/render/html/HtmlDocument.h"
#include "core/text/UnicodeText.h"

namespace corvane {

OriginalPage originalPage(std::string_view renderedHTML,
                          const std::map<std::string, PageImageSet::Content>& inlineImages) {
    try {
        html::Document document = html::Document::parse(renderedHTML);
        PageImageSet images;
        if (!inlineImages.empty()) {
            for (html::Node* element : document.allElements()) {
                for (const char* name : {"src", "background"}) {
                    const std::optional<std::string> value = element->attribute(name);
                    if (!value || !unicode::lowercased(unicode::trim(*value, unicode::isWhitespace))
                                       .starts_with("cid:")) {
                        continue;
                    }
                    const std::string key = normalizeContentID(unicode::trim(*value, unicode::isWhitespace));
                    const auto found = inlineImages.find(key);
                    if (found == inlineImages.end()) {
                        continue;
                    }
                    if (const auto url = images.url(key, [&] { return found->second; })) {
                        element->setAttribute(name, *url);
                    }
                }
            }
        }
        insertContentPolicy(document);
        std::vector<PageImage> served = images.take();
        std::vector<ImageBox> boxes = pageImageBoxes(document, served);
        return {document.outerHtml(), std::move(served), std::move(boxes)};
    } catch (const html::HtmlParseError&) {
        return {insertContentPolicy(std::string_view()), {}, {}};
    }
}

} // namespace corvane
