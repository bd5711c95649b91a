#pragma once

#include <QDir>
#include <QString>

class QWidget;

namespace corvane::testing {

// Saves what the window shows as build/screenshots/<name>.png, so the screen can be looked at.
void saveScreenshot(QWidget* window, const QString& name);
// The folder the screenshots go to, made when missing.
QDir screenshotsFolder();

} // namespace corvane::testing
