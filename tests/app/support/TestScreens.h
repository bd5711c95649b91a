#pragma once

#include <QByteArray>

#include <string>

class QScreen;
class QWidget;

namespace corvane::testing {

// The offscreen platform with the screens the tests open windows on (screens.json): "desktop",
// 1920 × 1200, where the pointer starts; "laptop-1280x720"; and "scaled-1600x1000-at-200", 800 × 500
// logical pixels. The platform orders screens by name and makes the first the primary one.
QByteArray offscreenPlatformWithTestScreens();

// The screen of that name; null when the platform has none.
QScreen* testScreen(const char* name);

// Puts the pointer on a screen for the scope's life, so the windows opened meanwhile open there;
// then back on the desktop.
class PointerOn {
public:
    explicit PointerOn(QScreen* screen);
    ~PointerOn();
    PointerOn(const PointerOn&) = delete;
    PointerOn& operator=(const PointerOn&) = delete;
};

// What is wrong when `window`, its frame included, is not on `screen` inside the part the desktop
// leaves free; empty when it is.
std::string placementFailure(const QWidget* window, const QScreen* screen);

} // namespace corvane::testing
