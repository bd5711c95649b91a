#pragma once

class QWidget;

namespace corvane {

// Widgets made after the rest of their window join the end of its Tab chain. Given `content`, made
// anew inside `container`, this moves the Tab stops inside `content` back to the container's place:
// right after the last Tab stop before the container.
void keepTabStopsInPlace(QWidget* container, QWidget* content);

} // namespace corvane
