#include "tests/app/support/TabOrder.h"

#include "tests/app/support/Appearance.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

#include <algorithm>

namespace corvane::testing {

namespace {

QString describe(QWidget* widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className()) + "#" + widget->objectName();
    if (!widget->accessibleName().isEmpty()) {
        name += QStringLiteral(" “%1”").arg(widget->accessibleName());
    }
    return name;
}

} // namespace

TabCycle tabCycle(int limit) {
    TabCycle cycle;
    for (int step = 0; step < limit; ++step) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused || std::find(cycle.stops.begin(), cycle.stops.end(), focused) != cycle.stops.end()) {
            break;
        }
        cycle.stops.push_back(focused);
        cycle.names << describe(focused);
        if (qobject_cast<QScrollArea*>(focused)) {
            cycle.failures.push_back("a scroll area is a Tab stop: " + cycle.names.back().toStdString());
        }
        if (!qobject_cast<QLabel*>(focused)) {
            const QImage shown = focused->grab().toImage();
            focused->clearFocus();
            QApplication::processEvents();
            const QImage hidden = focused->grab().toImage();
            focused->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            if (shown == hidden) {
                cycle.failures.push_back("no visible focus on " + cycle.names.back().toStdString());
            }
        }
        QTest::keyClick(focused, Qt::Key_Tab);
        QApplication::processEvents();
        // Tab first goes through a label's links, one at a time.
        for (int link = 0;
             link < 8 && qobject_cast<QLabel*>(focused) && QApplication::focusWidget() == focused; ++link) {
            QTest::keyClick(focused, Qt::Key_Tab);
            QApplication::processEvents();
        }
        if (QApplication::focusWidget() == focused) {
            cycle.failures.push_back("Tab does not leave " + cycle.names.back().toStdString());
            break;
        }
    }
    return cycle;
}

int strongFocusPixels(QWidget* widget) {
    widget->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage shown = widget->grab().toImage();
    widget->clearFocus();
    QApplication::processEvents();
    const QImage hidden = widget->grab().toImage();
    if (shown.size() != hidden.size()) {
        return 0;
    }
    int pixels = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            pixels += contrastRatio(shown.pixelColor(x, y), hidden.pixelColor(x, y)) >= 3.0 ? 1 : 0;
        }
    }
    return pixels;
}

std::vector<std::string> scatteredStops(const TabCycle& cycle, const std::vector<QWidget*>& regions) {
    std::vector<std::string> failures;
    std::vector<int> runs;
    for (std::size_t index = 0; index < cycle.stops.size(); ++index) {
        QWidget* stop = cycle.stops[index];
        const auto region = std::find_if(regions.begin(), regions.end(), [stop](QWidget* candidate) {
            return candidate == stop || candidate->isAncestorOf(stop);
        });
        if (region == regions.end()) {
            failures.push_back("outside every region: " + cycle.names[static_cast<int>(index)].toStdString());
            continue;
        }
        const int number = static_cast<int>(region - regions.begin());
        if (runs.empty() || runs.back() != number) {
            runs.push_back(number);
        }
    }
    // The cycle may start inside a region and end in it again after going round.
    if (runs.size() > 1 && runs.front() == runs.back()) {
        runs.pop_back();
    }
    for (std::size_t index = 0; index < runs.size(); ++index) {
        if (std::find(runs.begin() + static_cast<std::ptrdiff_t>(index) + 1, runs.end(), runs[index]) !=
            runs.end()) {
            failures.push_back("Tab leaves and comes back to " +
                               describe(regions[static_cast<std::size_t>(runs[index])]).toStdString() + ": " +
                               cycle.names.join(", ").toStdString());
            break;
        }
    }
    return failures;
}

} // namespace corvane::testing
