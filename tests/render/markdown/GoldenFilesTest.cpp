// Each tests/fixtures/markdown/NAME.html converts to NAME.simple.md and NAME.formatted.md,
// and the Markdown read back by cmark-gfm holds no raw HTML beyond what the converter
// writes on purpose.

#include "core/render/markdown/HTMLToMarkdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace corvane {
namespace {

const std::filesystem::path fixtures = std::filesystem::path(CORVANE_FIXTURES_DIR) / "markdown";

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string withoutFinalNewline(std::string text) {
    if (text.ends_with('\n')) text.pop_back();
    return text;
}

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures)) {
        if (entry.path().extension() == ".html") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct RawHtml {
    std::string literal;
    bool inTableCell;
};

// The raw HTML nodes that cmark-gfm finds in the Markdown, with where they stand.
std::vector<RawHtml> rawHtmlNodes(const std::string& markdown) {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "autolink", "tagfilter"}) {
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    }
    cmark_parser_feed(parser, markdown.data(), markdown.size());
    cmark_node* document = cmark_parser_finish(parser);
    std::vector<RawHtml> found;
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter);
        if (event != CMARK_EVENT_ENTER) continue;
        const cmark_node_type type = cmark_node_get_type(node);
        if (type != CMARK_NODE_HTML_INLINE && type != CMARK_NODE_HTML_BLOCK) continue;
        bool inCell = false;
        for (cmark_node* up = cmark_node_parent(node); up != nullptr; up = cmark_node_parent(up)) {
            if (std::string_view(cmark_node_get_type_string(up)) == "table_cell") inCell = true;
        }
        found.push_back({cmark_node_get_literal(node), inCell});
    }
    cmark_iter_free(iter);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return found;
}

// Simple Markdown writes raw HTML only for line breaks in table cells; formatted Markdown
// adds the inline tags for what Markdown cannot express.
bool isIntended(const RawHtml& html, bool formatted) {
    if (html.literal == "<br>") return html.inTableCell;
    if (!formatted) return false;
    static const std::regex tags(
        R"(</?(u|sup|sub|mark|del|strong|em)>|</span>|<span style="(color|background-color): [#a-z0-9(),.% -]+">)");
    return std::regex_match(html.literal, tags);
}

TEST(RawHtmlCheck, FindsLiveHtmlAndWhereItStands) {
    const std::vector<RawHtml> found = rawHtmlNodes("a <b>x</b> \\<i>\n\n| h |\n| --- |\n| x<br>y |");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].literal, "<b>");
    EXPECT_FALSE(found[0].inTableCell);
    EXPECT_EQ(found[2].literal, "<br>");
    EXPECT_TRUE(found[2].inTableCell);
    EXPECT_FALSE(isIntended(found[0], true));
    EXPECT_TRUE(isIntended(found[2], false));
    EXPECT_TRUE(isIntended({"<span style=\"color: #ff0000\">", false}, true));
    EXPECT_FALSE(isIntended({"<span style=\"color: red\" onclick=\"x\">", false}, true));
}

class GoldenFiles : public testing::TestWithParam<std::string> {};

TEST_P(GoldenFiles, ConvertsToExpectedMarkdown) {
    const std::string html = readFile(fixtures / (GetParam() + ".html"));
    const std::map<std::string, std::string> images = {{"logo@corp", "attachments/t1/logo one.png"}};
    for (const bool formatted : {false, true}) {
        SCOPED_TRACE(formatted ? "formatted" : "simple");
        const std::string expected =
            withoutFinalNewline(readFile(fixtures / (GetParam() + (formatted ? ".formatted.md" : ".simple.md"))));
        const std::string markdown = convertHTMLToMarkdown(html, images, formatted);
        EXPECT_EQ(markdown, expected);
        for (const RawHtml& raw : rawHtmlNodes(markdown)) {
            EXPECT_TRUE(isIntended(raw, formatted)) << "unexpected raw HTML: " << raw.literal;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Markdown, GoldenFiles, testing::ValuesIn(caseNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace corvane
