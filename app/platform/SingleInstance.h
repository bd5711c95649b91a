#pragma once

#include <QObject>
#include <QString>

namespace corvane {

// Stands in for the desktop keeping one copy of an application running: one Corvane per
// storage root. A second launch hands over to the first, which opens its main window.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        // This process is the one running on the root and now listens for later launches.
        primary,
        // Another process runs on the root and was asked to open its window.
        handedOver,
        // Neither: `failureDescription` says why, naming the path.
        failed,
    };

    using QObject::QObject;

    virtual Claim claim() = 0;
    virtual QString failureDescription() const = 0;

Q_SIGNALS:
    // A later launch asked this one to show its main window.
    void activationRequested();
};

} // namespace corvane
