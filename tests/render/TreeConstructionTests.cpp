// The tree a message's HTML builds, case by case, as the HTML standard's tree-construction rules
// build it: every insertion mode, SVG and MathML content, the adoption agency, foster parenting,
// templates, forms and document types; then each of the tree builder's named departures.
//
// A tree is written as markup: elements with their attributes (SVG and MathML ones with the
// namespace before the name), text as it stands. Cases give the body's content, or the whole
// document where it starts with "<!DOCTYPE" or "<html".

#include "core/render/html/FormattingElements.h"
#include "core/render/html/HtmlDocument.h"
#include "core/render/html/HtmlTokenizer.h"
#include "core/render/html/TreeBuilder.h"
#include "tests/support/MailShapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::html {
namespace {

// Walks the tree depth first. The document node is none of the three kinds tested, so it writes
// only its children. Text isn't escaped, so a "<" in an expected tree may be text, as in a title.
// Void elements get an end tag like the others: a br reads <br></br>.
void write(const Node& node, std::string& out) {
    if (node.isText()) {
        out += node.text();
        return;
    }
    // Only the name is written; a doctype's identifiers show solely through their effect on the
    // tree.
    if (node.isDoctype()) {
        out += "<!DOCTYPE " + node.name() + ">";
        return;
    }
    std::string name;
    if (node.isElement()) {
        if (node.elementNamespace() == Namespace::svg)
            name = "svg:";
        else if (node.elementNamespace() == Namespace::mathml)
            name = "math:";
        name += node.name();
        out += "<" + name;
        for (const Attribute& attribute : node.attributes())
            out += " " + attribute.name + "=\"" + attribute.value + "\"";
        out += ">";
    }
    for (const Node* child = node.firstChild(); child; child = child->nextSibling())
        write(*child, out);
    if (node.isElement())
        out += "</" + name + ">";
}

// Parses the input and writes either the whole document or what is inside the body. The body is
// dereferenced unchecked, relying on the parser to supply one even for empty input.
std::string treeOf(const std::string& html, bool wholeDocument) {
    const Document document = Document::parse(html);
    std::string out;
    write(wholeDocument ? document.root() : *document.body(), out);
    // Cuts "<body>" (6 characters) and "</body>" (7), 13 in all: "<body>xy</body>" has 15, so 2
    // remain. A body with attributes would break this count, so such a case must expect the whole
    // document.
    if (!wholeDocument)
        out = out.substr(6, out.size() - 13); // the body's content
    return out;
}

struct Case {
    std::string html;
    std::string tree;
};

void expectTrees(const std::vector<Case>& cases) {
    for (const auto& [html, tree] : cases) {
        // The expected tree decides, not the input: a case may start with a doctype in its HTML
        // and still compare only the body.
        const bool wholeDocument = tree.starts_with("<!DOCTYPE") || tree.starts_with("<html");
        EXPECT_EQ(treeOf(html, wholeDocument), tree) << html;
    }
}

// The table serves as the probe: in quirks mode it lands inside the open p, otherwise it closes
// the p first. The HTML 4.01 Transitional identifier gives quirks only without a system
// identifier; with one, the table closes the paragraph. White space before the doctype and a
// second doctype have no effect. In the last case the declaration ends at the ">" within the
// quotes, so the closing quote is left over as text before the paragraph.
TEST(TreeConstruction, DocumentTypesSetTheModeThatDecidesWhetherATableClosesAParagraph) {
    expectTrees({
        // No document type: quirks mode, where a table goes inside the open paragraph.
        {"<p>a<table></table>", "<p>a<table></table></p>"},
        {"<!DOCTYPE html><p>a<table></table>", "<p>a</p><table></table>"},
        {" \n<!DOCTYPE html>x", "<!DOCTYPE html><html><head></head><body>x</body></html>"},
        {"<!DOCTYPE html><!DOCTYPE other>x", "<!DOCTYPE html><html><head></head><body>x</body></html>"},
        {"<!doctype HTML SYSTEM \"about:legacy-compat\"><p><table>", "<p></p><table></table>"},
        // Junk after the name, a name other than html, a legacy public identifier: quirks.
        {"<!DOCTYPEhtml a><p><table>", "<p><table></table></p>"},
        {"<!DOCTYPE svg><p><table>", "<p><table></table></p>"},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"><p><table>",
         "<p><table></table></p>"},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p><table>",
         "<p><table></table></p>"},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
         "\"http://www.w3.org/TR/html4/loose.dtd\">"
         "<p><table>",
         "<p></p><table></table>"},
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"><p><table>",
         "<p></p><table></table>"},
        // A ">" inside the identifier ends the declaration, in quirks mode.
        {"<!DOCTYPE html PUBLIC \"a>\"<p><table>", "\"<p><table></table></p>"},
    });
}

// A second html tag adds its attributes to the first. Stray end tags such as </div> are dropped. A
// title decodes references but reads tags as text, while style and script content is kept raw.
// White space after </head> stays between head and body; the first other text opens the body. A p
// inside noscript closes both noscript and head and starts the body, and an unclosed title simply
// ends with the input.
TEST(TreeConstruction, TheModesBeforeTheBodyPlaceHeadContentAndSupplyTheStructure) {
    expectTrees({
        {"", "<html><head></head><body></body></html>"},
        {"<html lang=en><html dir=ltr class=x>",
         "<html lang=\"en\" dir=\"ltr\" class=\"x\"><head></head><body></body></html>"},
        {"</div></head>x", "<html><head></head><body>x</body></html>"},
        {"<head class=h> <title>a<b>&amp;</title> <style>p<b{}</style> <script>if (a<b) {}</script></head> x",
         "<html><head class=\"h\"> <title>a<b>&</title> <style>p<b{}</style> <script>if (a<b) "
         "{}</script></head> "
         "<body>x</body></html>"},
        {"<meta charset=utf-8><link rel=icon>text", "<html><head><meta charset=\"utf-8\"></meta><link "
                                                    "rel=\"icon\"></link></head><body>text</body></html>"},
        // Head content after the head goes back into it.
        {"<head></head><meta name=a><body>",
         "<html><head><meta name=\"a\"></meta></head><body></body></html>"},
        // Scripting is off: noscript's content is markup, and what a head cannot hold ends it.
        {"<head><noscript><link rel=x></noscript></head>",
         "<html><head><noscript><link rel=\"x\"></link></noscript></head><body></body></html>"},
        {"<head><noscript><p>x", "<html><head><noscript></noscript></head><body><p>x</p></body></html>"},
        {"<head><template><td>x</template></head>",
         "<html><head><template><td>x</td></template></head><body></body></html>"},
        {"<title>a", "<html><head><title>a</title></head><body></body></html>"},
    });
}

// An open li is closed by the next one through a div, but not through a blockquote, which bounds
// the search. Any heading end tag closes the open heading. A stray </p> makes an empty paragraph
// and </br> makes a br, whereas </span> is ignored while a div is open inside it. Pre, listing and
// textarea drop one leading line feed only. Table tags outside a table vanish and leave their
// text. The string with a NUL needs its length, 12, since a plain literal would end there; the raw
// NUL is dropped, but &#0; becomes U+FFFD.
TEST(TreeConstruction, InBodyClosesAndOpensWhatTheRulesImply) {
    expectTrees({
        {"<p>a<p>b", "<p>a</p><p>b</p>"},
        {"<p>a<div>b</div>c", "<p>a</p><div>b</div>c"},
        {"<h1>a<h2>b</h2>c", "<h1>a</h1><h2>b</h2>c"},
        {"<h1>a</h2>b", "<h1>a</h1>b"},
        {"<pre>\n\nx</pre><listing>\ny</listing>", "<pre>\nx</pre><listing>y</listing>"},
        {"<ul><li>a<li>b</ul>c", "<ul><li>a</li><li>b</li></ul>c"},
        {"<li>a<div><li>b", "<li>a<div></div></li><li>b</li>"},
        {"<li>a<blockquote><li>b", "<li>a<blockquote><li>b</li></blockquote></li>"},
        {"<dl><dt>a<dd>b<dt>c</dl>", "<dl><dt>a</dt><dd>b</dd><dt>c</dt></dl>"},
        {"<button>a<button>b", "<button>a</button><button>b</button>"},
        {"<p>a</p></p>b", "<p>a</p><p></p>b"},
        {"<br></br>", "<br></br><br></br>"},
        {"<span><div></span>x</div>y", "<span><div>x</div>y</span>"},
        {"<x-card><y>a</x-card>b", "<x-card><y>a</y></x-card>b"},
        {"<image src=i><hr><input type=text>", "<img src=\"i\"></img><hr></hr><input type=\"text\"></input>"},
        {"<p>a<hr>b", "<p>a</p><hr></hr>b"},
        {"<caption><td>x<tr><col>y", "xy"},
        {"<textarea>\n\nx<b></textarea>", "<textarea>\nx<b></textarea>"},
        {"<iframe><b>x</b></iframe><noembed><i></noembed>",
         "<iframe><b>x</b></iframe><noembed><i></noembed>"},
        {"<object><param name=a><b>x</object>y", "<object><param name=\"a\"></param><b>x</b></object>y"},
        {"<ruby>a<rb>b<rt>c<rtc>d<rp>e</ruby>", "<ruby>a<rb>b</rb><rt>c</rt><rtc>d<rp>e</rp></rtc></ruby>"},
        {"<body a=1><body b=2 a=3>", "<html><head></head><body a=\"1\" b=\"2\"></body></html>"},
        {"</body>x</html>y", "xy"},
        {std::string("a\0b<p>c&#0;d", 12), "ab<p>c\uFFFDd</p>"},
    });
}

// Old names such as &lt work without a semicolon and match the longest known prefix, so &notit;
// gives ¬ followed by "it;". In an attribute such a name stays as written when "=" follows, which
// keeps ?a=1&copy=2 intact. &#128; maps to the euro sign, as in windows-1252; values beyond
// Unicode and surrogates become U+FFFD. CR LF and a lone CR turn into LF in text and attributes
// alike.
TEST(TreeConstruction, CharacterReferencesAndLineBreaksAreDecodedAsTheTokenizerReadsThem) {
    expectTrees({
        {"&amp; &lt &notit; &#x41;&#65&#128;&#x110000;&#xD800; &unknown; & &",
         "& < ¬it; AA€\uFFFD\uFFFD &unknown; & &"},
        {"a\r\nb\rc", "a\nb\nc"},
        {"<a href='?a=1&copy=2&amp;x=&lt;&copy;'>l</a>", "<a href=\"?a=1&copy=2&x=<©\">l</a>"},
        {"<p title=\"a\r\nb&#10;\">", "<p title=\"a\nb\n\"></p>"},
        {"<title>&amp;&lt;</title><style>&amp;</style>",
         "<html><head><title>&<</title><style>&amp;</style></head><body></body></html>"},
    });
}

// In the first case the p is the block inside b: b ends before it, and a copy of b inside the p
// takes over the "2", so "3" is not bold. Copies are counted outward from the block: in the b, em,
// i, u, s, div case, s, u and i are copied and em is closed. One end tag may need several rounds:
// the </em> after dd, form and dt leaves a copy in each. The limit of three applies to equal tags
// with equal attributes, so differing classes let all four b elements reopen.
TEST(TreeConstruction, TheAdoptionAgencyMovesMisnestedFormatting) {
    expectTrees({
        {"<b>1<p>2</b>3</p>", "<b>1</b><p><b>2</b>3</p>"},
        {"<a href=1>a<p>b</a>c", "<a href=\"1\">a</a><p><a href=\"1\">b</a>c</p>"},
        {"<b><i>x</b>y</i>z", "<b><i>x</i></b><i>y</i>z"},
        {"<a href=1>a<a href=2>b", "<a href=\"1\">a</a><a href=\"2\">b</a>"},
        {"<nobr>a<nobr>b", "<nobr>a</nobr><nobr>b</nobr>"},
        // The formatting elements between the block and the misnested one are copied, the first
        // three of them; the others are closed.
        {"<b><em><i><u><s><div>x</b>y",
         "<b><em><i><u><s></s></u></i></em></b><i><u><s><div><b>x</b>y</div></s></u></i>"},
        {"<s><em><u><font color=red><code><button></s>2",
         "<s><em><u><font color=\"red\"><code></code></font></u></em></s><u><font "
         "color=\"red\"><code><button>"
         "<s></s>2</button></code></font></u>"},
        {"<em><dd><i><form><dt></em>6",
         "<em></em><dd><em><i></i></em><i><form><em></em><dt><em></em>6</dt></form></i></dd>"},
        // Left open, formatting opens again where text follows, three alike at most.
        {"<p><b>bold<p>more", "<p><b>bold</b></p><p><b>more</b></p>"},
        {"<p><b><b><b><b>x<p>y", "<p><b><b><b><b>x</b></b></b></b></p><p><b><b><b>y</b></b></b></p>"},
        {"<p><b class=a><b class=b><b><b>x<p>y",
         "<p><b class=\"a\"><b class=\"b\"><b><b>x</b></b></b></b></p><p><b class=\"a\"><b "
         "class=\"b\"><b><b>y"
         "</b></b></b></b></p>"},
        {"<p><i><plaintext>x", "<p><i></i></p><pre><i>x</i></pre>"},
        // A marker keeps formatting from crossing into an object, a cell or a caption.
        {"<b><object><i>x</object>y", "<b><object><i>x</i></object>y</b>"},
    });
}

// Text and elements that don't fit go before the table in source order, so "a" and "b" join as
// "ab" even with a tr between them. White space alone and hidden inputs stay inside. Missing
// tbody, tr and colgroup elements are supplied, and a td after </tbody> starts a new tbody. A cell
// shuts formatting in both ways: </b> in a cell can't close a b outside the table, and a b left
// open in a cell doesn't make the later "y" bold. A table tag directly within a table's row closes
// the first table.
TEST(TreeConstruction, TablesFosterWhatTheyCannotHold) {
    expectTrees({
        {"<table><td>x", "<table><tbody><tr><td>x</td></tr></tbody></table>"},
        {"<table>a<tr>b<td>c</table>d", "ab<table><tbody><tr><td>c</td></tr></tbody></table>d"},
        {"<table><b>x</b><tr><td>y", "<b>x</b><table><tbody><tr><td>y</td></tr></tbody></table>"},
        {"<b><table><td>x</b>y</table>z", "<b><table><tbody><tr><td>xy</td></tr></tbody></table>z</b>"},
        {"<table> <tr> <td>x</td> </tr> </table>", "<table> <tbody><tr> <td>x</td> </tr> </tbody></table>"},
        {"<table><input type=hidden><input type=text>",
         "<input type=\"text\"></input><table><input type=\"hidden\"></input></table>"},
        {"<table><form><tr>", "<table><form></form><tbody><tr></tr></tbody></table>"},
        {"<table><tr><table>", "<table><tbody><tr></tr></tbody></table><table></table>"},
        {"<table><caption>a<td>b", "<table><caption>a</caption><tbody><tr><td>b</td></tr></tbody></table>"},
        {"<table><colgroup><col span=2>x", "x<table><colgroup><col span=\"2\"></col></colgroup></table>"},
        {"<table><col>", "<table><colgroup><col></col></colgroup></table>"},
        {"<table><thead><tr><td>a<tbody><th>b<tfoot>",
         "<table><thead><tr><td>a</td></tr></thead><tbody><tr><th>b</th></tr></tbody><tfoot></tfoot></"
         "table>"},
        {"<table><tr><td>a<td>b<tr><th>c</table>",
         "<table><tbody><tr><td>a</td><td>b</td></tr><tr><th>c</th></tr></tbody></table>"},
        {"<table><style>a</style><script>b</script>", "<table><style>a</style><script>b</script></table>"},
        {"</table><table><td><b>x</td>y", "y<table><tbody><tr><td><b>x</b></td></tr></tbody></table>"},
        {"<table><tr></tbody><td>x</tr></td></table>",
         "<table><tbody><tr></tr></tbody><tbody><tr><td>x</td></tr></tbody></table>"},
    });
}

// Tags for div and b inside a select are dropped while their text is kept. An hr closes the open
// option, and </optgroup> closes the option within it. An input, or a second select tag, ends the
// select; the input is then placed after it, but the second select tag produces nothing. Inside a
// table, a td or tr tag ends the select and goes on with the table.
TEST(TreeConstruction, SelectsKeepOptionsAndTheirText) {
    expectTrees({
        {"<select><option>a<option>b</select>c", "<select><option>a</option><option>b</option></select>c"},
        {"<select><div>x</div><b>y</select>", "<select>xy</select>"},
        {"<select><optgroup><option>a</optgroup><option>b", "<select><optgroup><option>a</option></optgroup>"
                                                            "<option>b</option></select>"},
        {"<select><option>a<hr><option>b", "<select><option>a</option><hr></hr><option>b</option></select>"},
        {"<select><input>x", "<select></select><input></input>x"},
        {"<select>a<select>b", "<select>a</select>b"},
        {"<table><tr><td><select><td>x", "<table><tbody><tr><td><select></select></td><td>x</td></tr></tbody>"
                                         "</table>"},
        {"<table><select><tr>", "<select></select><table><tbody><tr></tr></tbody></table>"},
    });
}

// The first tag inside picks the mode, so a tr, td or col needs no table around it. Foster
// parenting stays inside as well: "x" lands before the table but within the template. </template>
// closes whatever is still open in it, SVG and MathML included, so the paragraphs that follow are
// normal content. A form in a template doesn't block a later form outside. Within SVG, template is
// an ordinary SVG element.
TEST(TreeConstruction, TemplatesHoldTheirContentByItsOwnMode) {
    expectTrees({
        {"<template><tr><td>x</template>y",
         "<html><head><template><tr><td>x</td></tr></template></head><body>y</body></html>"},
        {"<body><template><col><col></template>", "<template><col></col><col></col></template>"},
        {"<body><template>a<div>b</div></template>c", "<template>a<div>b</div></template>c"},
        {"<body><template><b>x", "<template><b>x</b></template>"},
        {"<table><template><tr></template><td>",
         "<table><template><tr></tr></template><tbody><tr><td></td></tr>"
         "</tbody></table>"},
        {"<body><template><table>x</table></template>", "<template>x<table></table></template>"},
        {"<body><template><form><input></form></template><form>",
         "<template><form><input></input></form></template><form></form>"},
        {"<p>Hello,</p><template><svg><style>.a{}</template><p>Your order has shipped.</p>",
         "<p>Hello,</p><template><svg:svg><svg:style>.a{}</svg:style></svg:svg></template><p>Your order has "
         "shipped.</p>"},
        {"<p>a</p><template><math><title>b</template><p>c", "<p>a</p><template><math:math><math:title>b"
                                                            "</math:title></math:math></template><p>c</p>"},
        {"<p>a</p><template><svg><script>b</template><p>c", "<p>a</p><template><svg:svg><svg:script>b"
                                                            "</svg:script></svg:svg></template><p>c</p>"},
        {"<svg><template><title>a</template>b",
         "<svg:svg><svg:template><svg:title>a</svg:title></svg:template>b</svg:svg>"},
    });
}

// A form tag is ignored while another form is open. </form> takes the form off the open elements
// but leaves the div inside it open, so "x" still goes into the div and "y" comes after the form.
// Once </form> has been seen a new form is accepted, even where it ends up inside the first one in
// the tree.
TEST(TreeConstruction, FormsAreNotNestedAndTheirEndTagClosesTheFormItOpened) {
    expectTrees({
        {"<form><form>x</form>y", "<form>x</form>y"},
        {"<form><div></form>x</div>y", "<form><div>x</div></form>y"},
        {"<form><div></form><form>z", "<form><div><form>z</form></div></form>"},
        {"</form><img>x", "<img></img>x"},
        {"<form><table><form><tr>", "<form><table><tbody><tr></tr></tbody></table></form>"},
    });
}

// Names regain their mixed case (viewBox, clipPath), end tags match in any case, and a
// self-closing slash counts. HTML tags such as p or b end the foreign content, but font does so
// only with an attribute like color. An SVG style isn't raw text, so the b in it is a tag and
// breaks out. foreignObject, title, desc, mi and mtext take HTML, as does annotation-xml with an
// HTML encoding; without it the div breaks out. A NUL becomes U+FFFD here, where the body drops
// it; that string also needs its length, 41.
TEST(TreeConstruction, ForeignContentKeepsItsNamespaceUntilHtmlBreaksOut) {
    expectTrees({
        {"<svg viewbox='0 0 1 1'><clippath/><foreignobject><p>x</p></foreignobject></svg>y",
         "<svg:svg viewBox=\"0 0 1 "
         "1\"><svg:clipPath></svg:clipPath><svg:foreignObject><p>x</p></svg:foreignObject>"
         "</svg:svg>y"},
        {"<svg><g><p>x", "<svg:svg><svg:g></svg:g></svg:svg><p>x</p>"},
        {"<svg><font color=red>x", "<svg:svg></svg:svg><font color=\"red\">x</font>"},
        {"<svg><font>x</font>y", "<svg:svg><svg:font>x</svg:font>y</svg:svg>"},
        {"<svg></p>x", "<svg:svg></svg:svg><p></p>x"},
        // Back in mi, which takes HTML content, and a CDATA section still, being MathML; not in b.
        {"<math><mi><mglyph></br><![CDATA[x]]><b><![CDATA[y]]>z",
         "<math:math><math:mi><math:mglyph></math:mglyph><br></br>x<b>z</b></math:mi></math:math>"},
        {"<svg><clipPath></clippath>x", "<svg:svg><svg:clipPath></svg:clipPath>x</svg:svg>"},
        {"<svg><style>a<b>c</style>", "<svg:svg><svg:style>a</svg:style></svg:svg><b>c</b>"},
        {"<svg><title><b>x</b></title><desc><i>y",
         "<svg:svg><svg:title><b>x</b></svg:title><svg:desc><i>y</i>"
         "</svg:desc></svg:svg>"},
        {std::string("<svg><![CDATA[a<b]]>\0</svg><![CDATA[c]]>d", 41), "<svg:svg>a<b\uFFFD</svg:svg>d"},
        {"<math definitionurl=x><mi><mglyph/><b>x</b></mi><mo>+</mo></math>",
         "<math:math definitionURL=\"x\"><math:mi><math:mglyph></math:mglyph><b>x</b></math:mi><math:mo>+"
         "</math:mo></math:math>"},
        {"<math><annotation-xml encoding=text/html><div>x</div></annotation-xml></math>",
         "<math:math><math:annotation-xml "
         "encoding=\"text/html\"><div>x</div></math:annotation-xml></math:math>"},
        {"<math><annotation-xml><svg><div>x", "<math:math><math:annotation-xml><svg:svg></svg:svg>"
                                              "</math:annotation-xml></math:math><div>x</div>"},
        {"<svg><a xlink:href=#x>l</a></svg>", "<svg:svg><svg:a xlink:href=\"#x\">l</svg:a></svg:svg>"},
        // A link inside a link where SVG or MathML takes HTML content again: the outer link ends.
        {"<a href=1><svg><foreignObject><a href=2>inner</a></foreignObject></svg>after</a>",
         "<a href=\"1\"><svg:svg><svg:foreignObject><a href=\"2\">inner</a></svg:foreignObject></svg:svg></a>"
         "after"},
        {"<a href=1><math><mi><a href=2>2", "<a href=\"1\"><math:math><math:mi><a href=\"2\">2</a></math:mi>"
                                            "</math:math></a>"},
        {"<a href=1><math><mtext><a href=2>inner</a></mtext></math>after</a>",
         "<a href=\"1\"><math:math><math:mtext><a href=\"2\">inner</a></math:mtext></math:math></a>after"},
    });
}

// Content after </body> or </html> continues the body, and the line feed after </html> lands there
// too. An unclosed script or textarea keeps its text when the input ends.
TEST(TreeConstruction, TheModesAfterTheBodyKeepWhatFollowsInTheBody) {
    expectTrees({
        {"a</body> b</html> c<p>d", "a b c<p>d</p>"},
        {"<body></body></html>\n", "<html><head></head><body>\n</body></html>"},
        {"<script>a", "<html><head><script>a</script></head><body></body></html>"},
        {"<body><textarea>a", "<textarea>a</textarea>"},
    });
}

// Each departure from the standard, by its name in TreeBuilder.h.
TEST(TreeConstruction, DeparturesFromTheStandardAreTheNamedOnes) {
    // html and body take two levels, so these divs reach the bound exactly and the next element
    // would exceed it.
    const std::string nested = testing_html::repeatedText(maximumDepth - 2, "<div>");
    // Past the bound, b, svg, style and i leave no elements, but their text remains in order as
    // "x123". In the xmp case, only </xmp> ends the raw text, while plaintext runs to the end of
    // the input and swallows even its own end tag.
    expectTrees({
        // Comments.
        {"a<!-- note -->b<!---->c", "abc"},
        // White space alone: the paragraphs stay side by side, not each inside the last one's
        // formatting.
        {"<p><b>a</p> <p>b</p>", "<p><b>a</b></p> <p><b>b</b></p>"},
        // Framesets.
        {"<frameset><frame src=x></frameset>text", "text"},
        // xmp and plaintext as pre.
        {"<xmp><b>&amp;</xmp><plaintext></plaintext><i>", "<pre><b>&amp;</pre><pre></plaintext><i></pre>"},
        // Selects as before customizable selects: the elements inside are left out.
        {"<select><button>x</button><div>y</div></select>", "<select>xy</select>"},
        // Depth: what is nested past the bound keeps its text.
        {nested + "<b>x</b><svg><style>1<i>2</i></style></svg>3",
         nested + "x123" + testing_html::repeatedText(maximumDepth - 2, "</div>")},
    });
    // Attributes.
    std::string many = "<p";
    // One hundred distinct names, so none is dropped as a duplicate; the test works only while the
    // bound is at most 100.
    for (int i = 0; i < 100; ++i)
        many += " a" + std::to_string(i);
    EXPECT_EQ(Document::parse(many + ">").select("p")[0]->attributes().size(),
              HtmlTokenizer::maximumAttributes);
    // The list of formatting elements: the first and the last ones left open are opened again.
    std::string left = "<p>";
    // Each b has its own class, so the limit of three alike doesn't apply and only the length of
    // the list can drop entries.
    for (int i = 0; i < 14; ++i)
        left += "<b class=c" + std::to_string(i) + ">";
    // The second p closes the first, and the "x" in it makes the remembered formatting open again.
    const Document reopened = Document::parse(left + "<p>x");
    // The node after the second p in tree order is its first child, so c0, the oldest b, must have
    // kept its place in the list.
    EXPECT_EQ(reopened.select("p")[1]->nextInTree(*reopened.body())->attributeOrEmpty("class"), "c0");
    // Counts the 14 original elements plus the reopened ones. With a bound above 14 only 14 would
    // reopen and the sum would no longer match.
    EXPECT_EQ(reopened.select("b").size(), 14 + FormattingElements::maximumAfterMarker);
}

} // namespace
} // namespace corvane::html
