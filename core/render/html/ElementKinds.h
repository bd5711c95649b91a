#pragma once

// What the tree-building rules single out of an element name: the HTML names they name, and the
// groups (special elements, scope boundaries, formatting elements, ...) those names fall in.

#include <cstdint>
#include <string_view>

namespace corvane::html::kinds {

// The names the rules treat apart; every other name is `other`.
enum class Name : std::uint8_t {
    other,
    a,
    address,
    annotationXml,
    applet,
    area,
    article,
    aside,
    b,
    base,
    basefont,
    bgsound,
    big,
    blockquote,
    body,
    br,
    button,
    caption,
    center,
    code,
    col,
    colgroup,
    dd,
    desc,
    details,
    dir,
    div,
    dl,
    dt,
    em,
    embed,
    fieldset,
    figcaption,
    figure,
    font,
    footer,
    foreignObject,
    form,
    frame,
    frameset,
    h1,
    h2,
    h3,
    h4,
    h5,
    h6,
    head,
    header,
    hgroup,
    hr,
    html,
    i,
    iframe,
    image,
    img,
    input,
    isindex,
    keygen,
    li,
    link,
    listing,
    main,
    malignmark,
    marquee,
    math,
    menu,
    meta,
    mglyph,
    mi,
    mn,
    mo,
    ms,
    mtext,
    nav,
    nobr,
    noembed,
    noframes,
    noscript,
    object,
    ol,
    optgroup,
    option,
    p,
    param,
    plaintext,
    pre,
    rb,
    rp,
    rt,
    rtc,
    ruby,
    s,
    script,
    section,
    select,
    small,
    source,
    span,
    strike,
    strong,
    style,
    sub,
    summary,
    sup,
    svg,
    table,
    tbody,
    td,
    textarea,
    tfoot,
    th,
    thead,
    title,
    tr,
    track,
    tt,
    u,
    ul,
    var,
    wbr,
    xmp,
};

Name nameOf(std::string_view name);

// Groups of HTML elements, as bits.
enum Group : std::uint32_t {
    special = 1u << 0,
    formatting = 1u << 1,
    closesParagraph = 1u << 2,    // its start tag closes an open p first
    endsInScope = 1u << 3,        // its end tag closes it when it is in scope
    impliedEnd = 1u << 4,         // closed by "generate implied end tags"
    scopeBoundary = 1u << 5,      // of the default scope
    breaksOutOfForeign = 1u << 6, // its start tag leaves SVG and MathML
    breaksLine = 1u << 7          // a block, in text without markup
};

std::uint32_t groupsOf(Name name);

bool isHeading(Name name);

} // namespace corvane::html::kinds
