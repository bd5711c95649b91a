#pragma once

#include "app/ui/conversation/page/ImageBoxes.h"
#include "app/ui/conversation/page/PageImages.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct OriginalPage {
    std::string page;
    std::vector<PageImage> images;
    // The page's pictures, for a guess at its height.
    std::vector<ImageBox> imageBoxes;
};

// The rendered original page with its policy, every `src` or `background` that names one of
// `inlineImages` (keyed by normalised Content-ID) pointed at that image, each image served once.
// Works on the parsed tree, so no attribute value can ever reach the markup. Blocks.
OriginalPage originalPage(std::string_view renderedHTML,
                          const std::map<std::string, PageImageSet::Content>& inlineImages);

} // namespace corvane
