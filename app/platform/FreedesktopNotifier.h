#pragma once

#include "app/platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace corvane {

// Desktop notifications through org.freedesktop.Notifications on the session bus (or the
// connection given). Maps the server's ids to ours, offers the buttons only to a server with
// the "actions" capability, escapes the body for one with "body-markup", and hears only the
// clicks and closes of its own notifications.
class FreedesktopNotifier final : public QObject, public DesktopNotifier {
    Q_OBJECT

public:
    explicit FreedesktopNotifier(QDBusConnection connection = QDBusConnection::sessionBus(),
                                 QObject* parent = nullptr);

    QCoro::Task<bool> connectToServer() override;
    std::string unavailableReason() const override { return unavailableReason_; }
    QCoro::Task<std::optional<std::string>> post(Request request) override;
    void withdraw(const std::vector<std::string>& ids) override;
    void setActionHandler(ActionHandler handler) override { actionHandler_ = std::move(handler); }

    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";
    static constexpr const char* interface = "org.freedesktop.Notifications";

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString& actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    struct Posted {
        std::optional<std::uint32_t> serverId;
        // Withdrawn before the server answered: closed as soon as it does.
        bool withdrawn = false;
    };

    std::optional<std::string> ourId(std::uint32_t serverId) const;
    void close(std::uint32_t serverId);

    QDBusConnection connection_;
    QStringList capabilities_;
    std::string unavailableReason_;
    std::map<std::string, Posted> posted_;
    ActionHandler actionHandler_;
};

} // namespace corvane
