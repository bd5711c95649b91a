#include "core/render/html/ForeignNames.h"

#include "core/platform/AsciiText.h"

#include <initializer_list>
#include <string_view>
#include <unordered_map>

namespace corvane::html {
namespace {

// By the lower-case spelling the tokenizer gives.
using Names = std::unordered_map<std::string, std::string_view>;

Names byLowerCase(std::initializer_list<std::string_view> names) {
    Names map;
    for (const std::string_view name : names)
        map.emplace(ascii::lowercased(name), name);
    return map;
}

void adjust(std::string& name, const Names& names) {
    if (const auto found = names.find(name); found != names.end())
        name = found->second;
}

} // namespace

void adjustSvgElementName(std::string& name) {
    static const Names names = byLowerCase({
        "altGlyph",
        "altGlyphDef",
        "altGlyphItem",
        "animateColor",
        "animateMotion",
        "animateTransform",
        "clipPath",
        "feBlend",
        "feColorMatrix",
        "feComponentTransfer",
        "feComposite",
        "feConvolveMatrix",
        "feDiffuseLighting",
        "feDisplacementMap",
        "feDistantLight",
        "feDropShadow",
        "feFlood",
        "feFuncA",
        "feFuncB",
        "feFuncG",
        "feFuncR",
        "feGaussianBlur",
        "feImage",
        "feMerge",
        "feMergeNode",
        "feMorphology",
        "feOffset",
        "fePointLight",
        "feSpecularLighting",
        "feSpotLight",
        "feTile",
        "feTurbulence",
        "foreignObject",
        "glyphRef",
        "linearGradient",
        "radialGradient",
        "textPath",
    });
    adjust(name, names);
}

void adjustSvgAttributeName(std::string& name) {
    static const Names names = byLowerCase({
        "attributeName",
        "attributeType",
        "baseFrequency",
        "baseProfile",
        "calcMode",
        "clipPathUnits",
        "diffuseConstant",
        "edgeMode",
        "filterUnits",
        "glyphRef",
        "gradientTransform",
        "gradientUnits",
        "kernelMatrix",
        "kernelUnitLength",
        "keyPoints",
        "keySplines",
        "keyTimes",
        "lengthAdjust",
        "limitingConeAngle",
        "markerHeight",
        "markerUnits",
        "markerWidth",
        "maskContentUnits",
        "maskUnits",
        "numOctaves",
        "pathLength",
        "patternContentUnits",
        "patternTransform",
        "patternUnits",
        "pointsAtX",
        "pointsAtY",
        "pointsAtZ",
        "preserveAlpha",
        "preserveAspectRatio",
        "primitiveUnits",
        "refX",
        "refY",
        "repeatCount",
        "repeatDur",
        "requiredExtensions",
        "requiredFeatures",
        "specularConstant",
        "specularExponent",
        "spreadMethod",
        "startOffset",
        "stdDeviation",
        "stitchTiles",
        "surfaceScale",
        "systemLanguage",
        "tableValues",
        "targetX",
        "targetY",
        "textLength",
        "viewBox",
        "viewTarget",
        "xChannelSelector",
        "yChannelSelector",
        "zoomAndPan",
    });
    adjust(name, names);
}

void adjustMathMLAttributeName(std::string& name) {
    if (name == "definitionurl")
        name = "definitionURL";
}

} // namespace corvane::html
