/*
 * Runs the link's operations and turns their outcome into the state and error text a settings row
 * can show. install and remove catch what the link throws, then read the state back from the link
 * instead of assuming success, so a failed call still shows what is really there. relinkIfNeeded
 * builds a link of its own and touches no installer's state.
 */
#include "app/state/CommandLineToolInstaller.h"

#include "core/notify/AppLog.h"

#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::string toolText(const CommandLineToolLink& link) {
    return link.toolURL ? link.toolURL->string() : std::string("-");
}

// A filesystem error is cut down to its reason and first path, as in "Permission denied
// (/some/folder)"; other errors give their own text.
std::string descriptionOf(const std::exception& error) {
    if (const auto* failure = dynamic_cast<const fs::filesystem_error*>(&error)) {
        return failure->code().message() + " (" + failure->path1().string() + ")";
    }
    return error.what();
}

} // namespace

// Each member is made from the one before it, so their order of declaration in the class matters.
CommandLineToolInstaller::CommandLineToolInstaller(CommandLineToolPlaces places, QObject* parent)
    : QObject(parent), places_(std::move(places)), link_(places_.link()), state_(link_.state()) {}

// Emits even when the state is the same, since install and remove may have changed only
// errorMessage_; refreshState does its own comparison first.
void CommandLineToolInstaller::setState(State state) {
    state_ = state;
    Q_EMIT changed();
}

void CommandLineToolInstaller::refreshState() {
    if (const State next = link_.state(); next != state_) {
        setState(next);
    }
}

void CommandLineToolInstaller::install() {
    errorMessage_.reset();
    try {
        link_.install();
        AppLog::write(LogMessage::of("cli: linked ", link_.linkURL(), " -> ", toolText(link_)));
    } catch (const std::exception& error) {
        errorMessage_ = "Could not install the command: " + descriptionOf(error);
        AppLog::write(LogMessage::of("cli: install at ", link_.linkURL(), " failed: ", logError(error)));
    }
    setState(link_.state());
}

void CommandLineToolInstaller::remove() {
    errorMessage_.reset();
    try {
        link_.uninstall();
        AppLog::write(LogMessage::of("cli: removed ", link_.linkURL()));
    } catch (const std::exception& error) {
        errorMessage_ = "Could not remove the command: " + descriptionOf(error);
    }
    setState(link_.state());
}

void CommandLineToolInstaller::relinkIfNeeded(const CommandLineToolPlaces& places) {
    const CommandLineToolLink link = places.link();
    try {
        if (places.tool && link.relinkIfInside(places.tool->parent_path())) {
            AppLog::write(LogMessage::of("cli: re-linked ", link.linkURL(), " -> ", toolText(link)));
        }
    } catch (const std::exception&) {
        // A failed repair stays silent; the settings row shows the link as it is.
    }
}

std::string statusText(CommandLineToolLink::State state) {
    switch (state) {
    case CommandLineToolLink::State::unavailable:
        return "Not included in this build.";
    case CommandLineToolLink::State::notInstalled:
        return "Use Corvane from a terminal with the corvane command.";
    case CommandLineToolLink::State::installed:
        return "Installed. Type corvane in a terminal to get started.";
    case CommandLineToolLink::State::occupied:
        return "Another corvane command is already installed.";
    }
    // Reached only by a value outside the four states.
    return {};
}

} // namespace corvane
