#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QWidget;

namespace corvane::testing {

// The controls Tab visits from the one that has the focus, once round, in order.
struct TabCycle {
    std::vector<QWidget*> stops;
    // "Class#objectName “accessible name”" of each stop, for failure messages.
    QStringList names;
    // The stops that look the same with and without the focus, scroll areas taking the focus
    // for themselves, and a control that keeps the focus when Tab is pressed.
    std::vector<std::string> failures;
};

// Presses Tab from the focused widget until the focus comes back to a control it visited
// (at most `limit` times), grabbing each stop with and without the focus. Labels are not
// grabbed: a label's links keep their selected look while the focus is away. Tab goes through
// a label's links before it leaves the label, which is one stop here.
TabCycle tabCycle(int limit = 40);

// How many pixels of `widget` the keyboard focus changes by 3:1 or more (what WCAG asks of a focus
// indicator): it is grabbed with the focus (from Tab) and without it.
int strongFocusPixels(QWidget* widget);

// The stops of `cycle` that lie in none of `regions`, and the regions Tab enters twice (leaves
// and comes back to), described for failure messages. A sensible order goes through each
// region (the sidebar, a pane, a column) in one run.
std::vector<std::string> scatteredStops(const TabCycle& cycle, const std::vector<QWidget*>& regions);

} // namespace corvane::testing
