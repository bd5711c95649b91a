#pragma once

namespace corvane {

// Puts Corvane's small corrections over the desktop's widget style: checkbox and radio button
// boxes get an edge in the text colour, which reads at 3:1 in light and dark palettes (Fusion
// draws them a shade darker than the window, which a dark theme makes vanish). Called once
// before any window is built.
void useCorvaneStyle();

} // namespace corvane
