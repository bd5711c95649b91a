// Building the page of a 1 MB HTML message file with 20 local images inlined (target: under 30 ms).
#include "app/ui/conversation/page/MessageFileLoad.h"
#include "tests/support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <fstream>

namespace {

// Sets up a mail folder on disk once, then times `MessageFileLoad::load` reading the message and
// its images back into a page. All the writing happens before the timed loop, so only loading is
// measured. The temporary folder has to stay alive until the loop ends, because each iteration
// reads the files again.
void BM_HtmlMessagePageWithTwentyImages(benchmark::State& state) {
    corvane::testing::TemporaryDirectory folder;
    std::filesystem::create_directories(folder / "messages");
    std::filesystem::create_directories(folder / "attachments/t1");
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Digest</title>"
                       "<meta name=\"to\" content=\"me@example.com\"></head><body>";
    for (int image = 0; image < 20; ++image) {
        const std::string name = "image" + std::to_string(image) + ".png";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement. The twenty images come to 20 × 20 KB = 400 KB before any encoding.
        std::ofstream(folder / "attachments/t1" / name, std::ios::binary)
            << std::string(20 * 1024, static_cast<char>(image));
        html += "<p><img src=\"../attachments/t1/" + name + "\" alt=\"picture\"></p>";
    }
    const std::string paragraph =
        "<p style=\"font-family:sans-serif\">The weekly digest of everything that happened, "
        "with <a href=\"https://example.com/more\">links</a> to read more.</p>\n";
    // The image tags already count towards the size, and the last paragraph may take it slightly
    // past 1 MB.
    while (html.size() < 1024 * 1024) {
        html += paragraph;
    }
    html += "</body></html>";
    std::ofstream(folder / "messages/digest [m1].html", std::ios::binary) << html;
    for (auto _ : state) {
        auto load =
            corvane::MessageFileLoad::load(folder.path().string(), std::nullopt, "messages/digest [m1].html");
        benchmark::DoNotOptimize(load);
    }
}
BENCHMARK(BM_HtmlMessagePageWithTwentyImages)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
