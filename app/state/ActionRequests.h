#pragma once

#include "app/state/StateActions.h"
#include "app/state/UserActionPorts.h"
#include "core/model/Records.h"

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace corvane {

class Accounts;
class Clock;
class SignIn;
class WindowNavigation;

// The user actions that the state and the views ask for by themselves, through the actions the
// actions library installs (without them, none of these does anything), and the desktop
// services those actions reach.
class ActionRequests final {
public:
    ActionRequests(SignIn& signIn, Accounts& accounts, Clock& clock)
        : signIn_(signIn), accounts_(accounts), clock_(clock) {}

    // The desktop services the actions reach; set once by main before launch.
    void setUserActionPorts(UserActionPorts ports) { userActionPorts_ = std::move(ports); }
    const UserActionPorts& userActionPorts() const { return userActionPorts_; }
    // Installed once by the actions library; none in plain state tests.
    StateActions* actions() const { return actions_.get(); }
    void setActions(std::unique_ptr<StateActions> actions) { actions_ = std::move(actions); }

    // Every add-account command: a sign-in with a client installed, else the Google OAuth settings.
    void beginAddAccount(WindowNavigation& navigation);
    QCoro::Task<> reconnect(AccountRecord account);
    // Refreshes the account's labels once they are `maxAge` old (or were never refreshed).
    QCoro::Task<> refreshLabelsIfStale(AccountRecord account, std::chrono::seconds maxAge);
    // Joins the label to the rule with OR; true when the rule holds it afterwards.
    QCoro::Task<bool> addLabel(LabelRecord label, MappingRecord mapping);
    // The fix of folder notifications that moves the Smart Folder to another folder.
    void chooseOutputFolder(const MappingRecord& mapping, std::optional<std::string> message = std::nullopt);

private:
    SignIn& signIn_;
    Accounts& accounts_;
    Clock& clock_;
    UserActionPorts userActionPorts_;
    std::unique_ptr<StateActions> actions_;
};

} // namespace corvane
