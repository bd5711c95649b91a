#include "core/render/html/ElementKinds.h"

#include <array>
#include <initializer_list>
#include <unordered_map>
#include <utility>

namespace corvane::html::kinds {
namespace {

using enum Name;

constexpr std::array<std::pair<std::string_view, Name>, nameCount - 1> names{{
    {"a", a},
    {"address", address},
    {"annotation-xml", annotationXml},
    {"applet", applet},
    {"area", area},
    {"article", article},
    {"aside", aside},
    {"b", b},
    {"base", base},
    {"basefont", basefont},
    {"bgsound", bgsound},
    {"big", big},
    {"blockquote", blockquote},
    {"body", body},
    {"br", br},
    {"button", button},
    {"caption", caption},
    {"center", center},
    {"code", code},
    {"col", col},
    {"colgroup", colgroup},
    {"dd", dd},
    {"desc", desc},
    {"details", details},
    {"dialog", dialog},
    {"dir", dir},
    {"div", div},
    {"dl", dl},
    {"dt", dt},
    {"em", em},
    {"embed", embed},
    {"fieldset", fieldset},
    {"figcaption", figcaption},
    {"figure", figure},
    {"font", font},
    {"footer", footer},
    {"foreignobject", foreignObject},
    {"form", form},
    {"frame", frame},
    {"frameset", frameset},
    {"h1", h1},
    {"h2", h2},
    {"h3", h3},
    {"h4", h4},
    {"h5", h5},
    {"h6", h6},
    {"head", head},
    {"header", header},
    {"hgroup", hgroup},
    {"hr", hr},
    {"html", html},
    {"i", i},
    {"iframe", iframe},
    {"image", image},
    {"img", img},
    {"input", input},
    {"keygen", keygen},
    {"li", li},
    {"link", link},
    {"listing", listing},
    {"main", main},
    {"malignmark", malignmark},
    {"marquee", marquee},
    {"math", math},
    {"menu", menu},
    {"meta", meta},
    {"mglyph", mglyph},
    {"mi", mi},
    {"mn", mn},
    {"mo", mo},
    {"ms", ms},
    {"mtext", mtext},
    {"nav", nav},
    {"nobr", nobr},
    {"noembed", noembed},
    {"noframes", noframes},
    {"noscript", noscript},
    {"object", object},
    {"ol", ol},
    {"optgroup", optgroup},
    {"option", option},
    {"p", p},
    {"param", param},
    {"plaintext", plaintext},
    {"pre", pre},
    {"rb", rb},
    {"rp", rp},
    {"rt", rt},
    {"rtc", rtc},
    {"ruby", ruby},
    {"s", s},
    {"script", script},
    {"search", search},
    {"section", section},
    {"select", select},
    {"small", small},
    {"source", source},
    {"span", span},
    {"strike", strike},
    {"strong", strong},
    {"style", style},
    {"sub", sub},
    {"summary", summary},
    {"sup", sup},
    {"svg", svg},
    {"table", table},
    {"tbody", tbody},
    {"td", td},
    {"template", template_},
    {"textarea", textarea},
    {"tfoot", tfoot},
    {"th", th},
    {"thead", thead},
    {"title", title},
    {"tr", tr},
    {"track", track},
    {"tt", tt},
    {"u", u},
    {"ul", ul},
    {"var", var},
    {"wbr", wbr},
    {"xmp", xmp},
}};

struct Table {
    std::unordered_map<std::string_view, Name> byText;
    std::array<std::uint32_t, nameCount> groups{};

    void add(std::uint32_t group, std::initializer_list<Name> members) {
        for (const Name member : members)
            groups[static_cast<std::size_t>(member)] |= group;
    }
};

const Table& nameTable() {
    static const Table built = [] {
        Table t;
        for (const auto& [text, name] : names)
            t.byText.emplace(text, name);
        t.add(special,
              {address,   applet,   area,     article, aside,   base,     basefont,   bgsound, blockquote,
               body,      br,       button,   caption, center,  col,      colgroup,   dd,      details,
               dir,       div,      dl,       dt,      embed,   fieldset, figcaption, figure,  footer,
               form,      frame,    frameset, h1,      h2,      h3,       h4,         h5,      h6,
               head,      header,   hgroup,   hr,      html,    iframe,   img,        input,   keygen,
               li,        link,     listing,  main,    marquee, menu,     meta,       nav,     noembed,
               noframes,  noscript, object,   ol,      p,       param,    plaintext,  pre,     script,
               search,    section,  select,   source,  style,   summary,  table,      tbody,   td,
               template_, textarea, tfoot,    th,      thead,   title,    tr,         track,   ul,
               wbr,       xmp});
        t.add(formatting, {a, b, big, code, em, font, i, nobr, s, small, strike, strong, tt, u});
        t.add(blockStart, {address, article,  aside,      blockquote, center,  details, dialog, dir,  div,
                           dl,      fieldset, figcaption, figure,     footer,  header,  hgroup, main, menu,
                           nav,     ol,       p,          search,     section, summary, ul});
        t.add(blockEnd, {address, article, aside,    blockquote, button, center, details, dialog,  dir,
                         div,     dl,      fieldset, figcaption, figure, footer, header,  hgroup,  listing,
                         main,    menu,    nav,      ol,         pre,    search, section, summary, ul});
        t.add(impliedEnd | impliedEndThoroughly, {dd, dt, li, optgroup, option, p, rb, rp, rt, rtc});
        t.add(impliedEndThoroughly, {caption, colgroup, tbody, td, tfoot, th, thead, tr});
        t.add(heading, {h1, h2, h3, h4, h5, h6});
        t.add(tablePart, {caption, col, colgroup, tbody, td, tfoot, th, thead, tr});
        t.add(tableSection, {tbody, tfoot, thead});
        t.add(cell, {td, th});
        t.add(tableStructure, {table, tbody, tfoot, thead, tr});
        t.add(headContent, {base, basefont, bgsound, link, meta, noframes, script, style, template_, title});
        t.add(breaksOutOfForeign,
              {b,     big,   blockquote, body,   br,   center, code,  dd, div,  dl,   dt,
               em,    embed, h1,         h2,     h3,   h4,     h5,    h6, head, hr,   i,
               img,   li,    listing,    menu,   meta, nobr,   ol,    p,  pre,  ruby, s,
               small, span,  strong,     strike, sub,  sup,    table, tt, u,    ul,   var});
        t.add(scopeBoundary, {applet, caption, html, table, td, th, marquee, object, template_});
        t.add(modeElement, {select, td, th, tr, tbody, thead, tfoot, caption, colgroup, table, template_,
                            head, body, frameset, html});
        t.add(breaksLine,
              {address, article, aside,   blockquote, br,         caption, center, dd,   details, dir,
               div,     dl,      dt,      fieldset,   figcaption, figure,  footer, form, h1,      h2,
               h3,      h4,      h5,      h6,         header,     hr,      li,     main, nav,     ol,
               p,       pre,     section, summary,    table,      td,      th,     tr,   ul});
        return t;
    }();
    return built;
}

} // namespace

Name nameOf(std::string_view lowerCaseName) {
    const auto& byText = nameTable().byText;
    const auto found = byText.find(lowerCaseName);
    return found == byText.end() ? Name::other : found->second;
}

std::uint32_t groupsOf(Name name) {
    return nameTable().groups[static_cast<std::size_t>(name)];
}

} // namespace corvane::html::kinds
