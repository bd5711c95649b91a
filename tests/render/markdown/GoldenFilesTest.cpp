// Each tests/fixtures/markdown/NAME.html converts to NAME.simple.md and NAME.formatted.md,
// and the Markdown read back by cmark-gfm holds no raw HTML beyond what the converter
// writes on purpose.

#include "core/render/markdown/HTMLToMarkdown.h"
#include "tests/render/markdown/MarkdownReadBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane {
namespace {

using testing::isIntended;
using testing::RawHtml;
using testing::rawHtmlNodes;

const std::filesystem::path fixtures = std::filesystem::path(CORVANE_FIXTURES_DIR) / "markdown";

// Binary mode keeps line endings as they are on disk. A file that cannot be opened gives an empty
// string, so a missing expectation shows up as a mismatch whenever the conversion produces text.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Removes one newline at most, so a further blank line at the end of a fixture still counts as a
// difference.
std::string withoutFinalNewline(std::string text) {
    if (text.ends_with('\n'))
        text.pop_back();
    return text;
}

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
        if (entry.path().extension() == ".html")
            names.push_back(entry.path().stem().string());
    }
    // directory_iterator gives no fixed order, so sorting keeps the order of the tests stable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RawHtmlCheck, FindsLiveHtmlAndWhereItStands) {
    // Three nodes are expected: <b>, </b> and <br>. The escaped "\<i>" is plain text and must not
    // be found.
    const std::vector<RawHtml> found = rawHtmlNodes("a <b>x</b> \\<i>\n\n| h |\n| --- |\n| x<br>y |");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].literal, "<b>");
    EXPECT_FALSE(found[0].inTableCell);
    EXPECT_EQ(found[2].literal, "<br>");
    EXPECT_TRUE(found[2].inTableCell);
    // A bold tag is refused even in formatted output, while <br> inside a cell is accepted even in
    // simple output.
    EXPECT_FALSE(isIntended(found[0], true));
    EXPECT_TRUE(isIntended(found[2], false));
    EXPECT_TRUE(isIntended({"<span style=\"color: #ff0000\">", false}, true));
    EXPECT_FALSE(isIntended({"<span style=\"color: red\" onclick=\"x\">", false}, true));
}

class GoldenFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenFiles, ConvertsToExpectedMarkdown) {
    const std::string html = readFile(fixtures / (GetParam() + ".html"));
    // All fixtures share this one map, so a fixture with an embedded image must use this content
    // id.
    const std::map<std::string, std::string> images = {{"logo@corp", "attachments/t1/logo one.png"}};
    for (const bool formatted : {false, true}) {
        // Adds the output mode to failure messages, as both modes run through the same assertions.
        SCOPED_TRACE(formatted ? "formatted" : "simple");
        const std::string expected = withoutFinalNewline(
            readFile(fixtures / (GetParam() + (formatted ? ".formatted.md" : ".simple.md"))));
        const std::string markdown = convertHTMLToMarkdown(html, images, formatted);
        EXPECT_EQ(markdown, expected);
        for (const RawHtml& raw : rawHtmlNodes(markdown)) {
            EXPECT_TRUE(isIntended(raw, formatted)) << "unexpected raw HTML: " << raw.literal;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Markdown, GoldenFiles, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest allows only letters, digits and underscores here, so
                             // "a-b" becomes "a_b". Two fixtures that differ only in that
                             // character would clash.
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace corvane
