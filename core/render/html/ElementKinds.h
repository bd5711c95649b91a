#pragma once

// What the tree-building rules single out of an element name: the names they name, and the sets
// of names their steps share (special elements, formatting elements, the blocks that close a
// paragraph, ...), each kept once, as a table.

#include <cstdint>
#include <string_view>

namespace corvane::html::kinds {

// The names the rules treat apart, by their lower-case local name in any namespace; every other
// name is `other`.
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
    dialog,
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
    search,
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
    template_,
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

// How many names there are, `other` included.
inline constexpr std::size_t nameCount = static_cast<std::size_t>(Name::xmp) + 1;

Name nameOf(std::string_view lowerCaseName);

// Sets of HTML element names, as bits.
enum Group : std::uint32_t {
    special = 1u << 0,
    formatting = 1u << 1,
    // Start tags that close an open paragraph and open a block.
    blockStart = 1u << 2,
    // End tags that close their element when it is in scope, after the implied end tags.
    blockEnd = 1u << 3,
    // Closed by "generate implied end tags".
    impliedEnd = 1u << 4,
    // Closed also by "generate all implied end tags thoroughly".
    impliedEndThoroughly = 1u << 5,
    heading = 1u << 6,
    // What a table holds: caption, column groups and columns, sections, rows and cells.
    tablePart = 1u << 7,
    tableSection = 1u << 8, // tbody, thead, tfoot
    cell = 1u << 9,         // td, th
    // Where text and elements are moved in front of the table rather than inserted.
    tableStructure = 1u << 10,
    // Start tags "in body" reads by the rules of "in head".
    headContent = 1u << 11,
    // Start tags that take the parser out of SVG and MathML.
    breaksOutOfForeign = 1u << 12,
    // The default scope's boundaries among HTML elements.
    scopeBoundary = 1u << 13,
    // The elements "reset the insertion mode appropriately" stops at.
    modeElement = 1u << 14,
    // A block, in text without markup.
    breaksLine = 1u << 15,
};

std::uint32_t groupsOf(Name name);

inline bool isIn(Name name, Group group) {
    return (groupsOf(name) & group) != 0;
}

} // namespace corvane::html::kinds
