#include "core/auth/OAuthBrowserPage.h"

#include "core/platform/HtmlEscaping.h"

#include <cstdio>
#include <string>

namespace corvane::OAuthBrowserPage {

namespace {

// The application icon on its 824-unit frame: a gradient rounded square, a ring that fades
// out along its arc from a round head, an open stroke and a faint edge glow.
const std::string& iconDrawing() {
    static const std::string drawing = [] {
        std::string glow;
        for (int step = 1; step <= 8; ++step) {
            char width[16];
            std::snprintf(width, sizeof width, "%g", 4.5 * step);
            glow +=
                std::string("<rect width=\"824\" height=\"824\" rx=\"184\" stroke-width=\"") + width + "\"/>";
        }
        return std::string(
                   "<defs>"
                   "<linearGradient id=\"cv-bg\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
                   "<stop offset=\"0\" stop-color=\"#2DD4BF\"/><stop offset=\"1\" stop-color=\"#16A4F0\"/>"
                   "</linearGradient>"
                   "<linearGradient id=\"cv-edge\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
                   "<stop offset=\"0\" stop-color=\"#fff\" stop-opacity=\"0.55\"/>"
                   "<stop offset=\"1\" stop-color=\"#fff\" stop-opacity=\"0.3\"/>"
                   "</linearGradient>"
                   "<clipPath id=\"cv-clip\"><rect width=\"824\" height=\"824\" rx=\"184\"/></clipPath>"
                   "<mask id=\"cv-fade\" maskUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"824\" "
                   "height=\"824\">"
                   "<g fill=\"none\" stroke-width=\"56\">"
                   "<path d=\"M617.1 206.9A290 290 0 0 0 449.9 124.5\" stroke=\"#fff\"/>"
                   "<path d=\"M449.9 124.5A290 290 0 0 0 267 160.9\" stroke=\"#dfdfdf\"/>"
                   "<path d=\"M267 160.9A290 290 0 0 0 144.1 301\" stroke=\"#bfbfbf\"/>"
                   "<path d=\"M144.1 301A290 290 0 0 0 131.9 487.1\" stroke=\"#9f9f9f\"/>"
                   "<path d=\"M131.9 487.1A290 290 0 0 0 235.5 642.1\" stroke=\"#808080\"/>"
                   "<path d=\"M235.5 642.1A290 290 0 0 0 412 702\" stroke=\"#606060\"/>"
                   "<path d=\"M412 702A290 290 0 0 0 588.5 642.1\" stroke=\"#404040\"/>"
                   "<path d=\"M588.5 642.1A290 290 0 0 0 692.1 487.1\" stroke=\"#202020\"/>"
                   "</g>"
                   "<circle cx=\"617.1\" cy=\"206.9\" r=\"28\" fill=\"#fff\"/>"
                   "</mask>"
                   "</defs>"
                   "<g clip-path=\"url(#cv-clip)\">"
                   "<rect width=\"824\" height=\"824\" fill=\"url(#cv-bg)\"/>"
                   "<circle cx=\"412\" cy=\"412\" r=\"290\" fill=\"none\" stroke=\"#fff\" "
                   "stroke-width=\"56\" "
                   "mask=\"url(#cv-fade)\"/>"
                   "<path d=\"M512 332A128 128 0 1 0 512 492\" fill=\"none\" stroke=\"#fff\" "
                   "stroke-width=\"52\" "
                   "stroke-linecap=\"round\"/>"
                   "<g fill=\"none\" stroke=\"url(#cv-edge)\" stroke-opacity=\"0.125\">") +
               glow + "</g></g>";
    }();
    return drawing;
}

bool keptInFavicon(unsigned char character) {
    if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
        (character >= '0' && character <= '9')) {
        return true;
    }
    return std::string_view("-._~=:/,'()").find(static_cast<char>(character)) != std::string_view::npos;
}

const std::string& favicon() {
    static const std::string encoded = [] {
        const std::string document =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 824 824\">" + iconDrawing() + "</svg>";
        std::string out;
        char escape[4];
        for (unsigned char character : document) {
            if (keptInFavicon(character)) {
                out += static_cast<char>(character);
            } else {
                std::snprintf(escape, sizeof escape, "%%%02X", character);
                out += escape;
            }
        }
        return out;
    }();
    return encoded;
}

const std::string& inlineIcon() {
    static const std::string icon =
        "<svg viewBox=\"0 0 824 824\" role=\"img\" aria-label=\"Corvane\">" + iconDrawing() + "</svg>";
    return icon;
}

std::string_view badgeDrawing(Outcome outcome) {
    switch (outcome) {
    case Outcome::success:
        return "<path d=\"M5 12.5l4.5 4.5L19 7.5\"/>";
    case Outcome::failure:
        return "<path d=\"M12 6v7.5\"/><path d=\"M12 18h.01\"/>";
    case Outcome::stopped:
        break;
    }
    return "<path d=\"M7 12h10\"/>";
}

constexpr std::string_view styleSheet = R"css(:root {
  --bg: #fcf3f5;
  --bg-end: color-mix(in srgb, var(--bg) 30%, white);
  --text: #0b1220;
  --secondary: #4f5b6d;
  --tertiary: #8a96a8;
  --chip: #fff;
  --chip-text: var(--text);
  --chip-rule: rgba(11, 18, 32, 0.12);
  --ring: var(--bg);
  --success: #2ea44f;
  --failure: #d93025;
  --stopped: #8e8e93;
  --icon-shadow: drop-shadow(0 1px 1px rgba(11, 18, 32, 0.12)) drop-shadow(0 10px 14px rgba(22, 130, 190, 0.24));
}
@media (prefers-color-scheme: dark) {
  :root {
    --bg: #0b1220;
    --bg-end: var(--bg);
    --text: #e6ebf2;
    --secondary: #8a96a8;
    --tertiary: #5c687b;
    --chip: rgba(255, 255, 255, 0.06);
    --chip-text: var(--text);
    --chip-rule: rgba(255, 255, 255, 0.12);
    --ring: var(--bg);
    --success: #32d74b;
    --failure: #ff453a;
    --stopped: #8e8e93;
    --icon-shadow: drop-shadow(0 1px 1px rgba(0, 0, 0, 0.5)) drop-shadow(0 12px 16px rgba(0, 0, 0, 0.5));
  }
}
* { box-sizing: border-box; margin: 0; }
html, body { height: 100%; }
body {
  display: flex;
  flex-direction: column;
  align-items: center;
  justify-content: center;
  padding: 32px 24px 14vh;
  text-align: center;
  color: var(--text);
  background: linear-gradient(to bottom, var(--bg), var(--bg-end)) fixed, var(--bg);
  font: 15px/1.5 -apple-system, BlinkMacSystemFont, "SF Pro Text", "Segoe UI", system-ui, sans-serif;
  -webkit-font-smoothing: antialiased;
  -moz-osx-font-smoothing: grayscale;
}
main { width: 100%; max-width: 400px; }
.icon {
  position: relative;
  width: 88px;
  height: 88px;
  margin: 0 auto 28px;
  animation: rise 420ms cubic-bezier(0.2, 0.8, 0.2, 1) both;
}
.icon > svg { display: block; width: 100%; height: 100%; filter: var(--icon-shadow); }
.badge {
  position: absolute;
  right: -8px;
  bottom: -8px;
  width: 34px;
  height: 34px;
  border-radius: 50%;
  display: flex;
  align-items: center;
  justify-content: center;
  color: #fff;
  background: var(--tone);
  box-shadow: 0 0 0 4px var(--ring);
  animation: pop 380ms cubic-bezier(0.3, 1.5, 0.5, 1) 220ms both;
}
.badge svg { width: 18px; height: 18px; }
.badge path { stroke-dasharray: 24; animation: draw 320ms ease-out 420ms both; }
.success { --tone: var(--success); }
.failure { --tone: var(--failure); }
.stopped { --tone: var(--stopped); }
.text { animation: rise 420ms cubic-bezier(0.2, 0.8, 0.2, 1) 80ms both; }
h1 { font-size: 26px; font-weight: 650; letter-spacing: -0.02em; line-height: 1.2; }
p { text-wrap: pretty; }
.detail {
  display: inline-block;
  max-width: 100%;
  margin-top: 14px;
  padding: 6px 14px;
  border-radius: 999px;
  background: var(--chip);
  color: var(--chip-text);
  box-shadow: inset 0 0 0 1px var(--chip-rule);
  font-weight: 500;
  overflow-wrap: anywhere;
}
.failure .detail {
  display: block;
  padding: 0;
  border-radius: 0;
  background: none;
  box-shadow: none;
  color: var(--text);
  font-weight: 400;
}
.note { margin-top: 14px; color: var(--secondary); }
@keyframes rise { from { opacity: 0; transform: translateY(8px); } }
@keyframes pop { from { opacity: 0; transform: scale(0.4); } }
@keyframes draw { from { stroke-dashoffset: 24; } }
@media (prefers-reduced-motion: reduce) {
  *, *::before, *::after { animation: none !important; }
}
)css";

} // namespace

std::string_view toString(Outcome outcome) {
    switch (outcome) {
    case Outcome::success:
        return "success";
    case Outcome::failure:
        return "failure";
    case Outcome::stopped:
        break;
    }
    return "stopped";
}

std::string html(Outcome outcome, const std::string& title, const std::optional<std::string>& detail,
                 const std::string& note) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
        "content=\"width=device-width, initial-scale=1\">\n<meta name=\"color-scheme\" content=\"light "
        "dark\">\n<title>";
    page += escapeHTML(title);
    page += " \u00b7 Corvane</title>\n<link rel=\"icon\" href=\"data:image/svg+xml,";
    page += favicon();
    page += "\">\n<style>\n";
    page += styleSheet;
    page += "</style>\n</head>\n<body>\n<main class=\"";
    page += toString(outcome);
    page += "\">\n<div class=\"icon\">";
    page += inlineIcon();
    page += "<div class=\"badge\" aria-hidden=\"true\">";
    page += "<svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"3\" "
            "stroke-linecap=\"round\" stroke-linejoin=\"round\">";
    page += badgeDrawing(outcome);
    page += "</svg>";
    page += "</div></div>\n<div class=\"text\">\n<h1>";
    page += escapeHTML(title);
    page += "</h1>\n";
    if (detail) {
        page += "<p class=\"detail\">" + escapeHTML(*detail) + "</p>";
    }
    page += "\n<p class=\"note\">";
    page += escapeHTML(note);
    page += "</p>\n</div>\n</main>\n</body>\n</html>";
    return page;
}

const std::string& stoppedPage() {
    static const std::string page =
        html(Outcome::stopped, "Sign-in stopped", std::nullopt, "Start again from Corvane.");
    return page;
}

} // namespace corvane::OAuthBrowserPage
