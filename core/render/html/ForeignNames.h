#pragma once

// The case SVG and MathML give the names the tokenizer lower-cases: "foreignObject",
// "viewBox", "definitionURL".

#include <string>

namespace corvane::html {

// Each takes and gives a name in place: unchanged when the language keeps it lower case.
void adjustSvgElementName(std::string& name);
void adjustSvgAttributeName(std::string& name);
void adjustMathMLAttributeName(std::string& name);

} // namespace corvane::html
