// Loaded into the real executable through QT_QPA_GENERIC_PLUGINS (tests only): starts the
// driver that the walkthrough test talks to over a local socket.
#include "tests/walkthrough/driver/WalkthroughDriver.h"

#include <QGenericPlugin>

namespace corvane::testing {

class WalkthroughDriverPlugin final : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "walkthrough-driver.json")

public:
    QObject* create(const QString& key, const QString& specification) override {
        if (key.compare(QLatin1String("corvanewalkthrough"), Qt::CaseInsensitive) != 0) {
            return nullptr;
        }
        // The specification after the key's colon is the socket to listen on.
        return new WalkthroughDriver(specification);
    }
};

} // namespace corvane::testing

#include "WalkthroughDriverPlugin.moc"
