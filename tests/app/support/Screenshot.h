#pragma once

#include <QString>

class QWidget;

namespace corvane::testing {

// Saves what the window shows as build/screenshots/<name>.png, so the screen can be looked at.
void saveScreenshot(QWidget* window, const QString& name);

} // namespace corvane::testing
