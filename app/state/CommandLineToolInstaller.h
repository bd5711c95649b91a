#pragma once

#include "app/state/CommandLineToolPlaces.h"
#include "core/shell/CommandLineToolLink.h"

#include <QObject>

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// The settings row's side of the link: installs and removes it, keeps the outcome for the row
// and logs it; at launch, re-links a link left pointing into the tool's own folder (an update
// that renamed or moved the tool there) but no longer at the tool.
class CommandLineToolInstaller final : public QObject {
    Q_OBJECT

public:
    using State = CommandLineToolLink::State;

    explicit CommandLineToolInstaller(CommandLineToolPlaces places, QObject* parent = nullptr);

    State state() const { return state_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const CommandLineToolLink& link() const { return link_; }

    void install();
    void remove();
    // Reads the link again (the row does so each time it is shown).
    void refreshState();

    static void relinkIfNeeded(const CommandLineToolPlaces& places);

Q_SIGNALS:
    void changed();

private:
    void setState(State state);

    CommandLineToolPlaces places_;
    CommandLineToolLink link_;
    State state_;
    std::optional<std::string> errorMessage_;
};

std::string statusText(CommandLineToolLink::State state);

} // namespace corvane
