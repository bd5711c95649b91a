// Loaded into the real executable through QT_QPA_GENERIC_PLUGINS (tests only): starts the
// driver that the walkthrough test talks to over a local socket.
#include "tests/walkthrough/driver/WalkthroughDriver.h"

#include <QGenericPlugin>

namespace corvane::testing {

class WalkthroughDriverPlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "walkthrough-driver.json")

public:
    QObject* create(const QString& key, const QString& socketName) override {
        if (key.compare(QLatin1String("corvanewalkthrough"), Qt::CaseInsensitive) != 0) {
            return nullptr;
        }
        // What follows the key's colon in QT_QPA_GENERIC_PLUGINS is the socket to listen on.
        return new WalkthroughDriver(socketName);
    }
};

} // namespace corvane::testing

#include "WalkthroughDriverPlugin.moc"
