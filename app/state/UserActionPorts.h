#pragma once

#include "core/gmail/GmailAPIClient.h"

#include <optional>
#include <string>

namespace corvane {

class Alerts;
class FileManagerReveal;
class FolderChooser;
class MainWindows;
class UrlOpener;
class WindowNavigation;

// Where sign-in and revocation reach Google: Google itself unless replaced (tests point these
// at stand-ins on loopback).
struct GoogleEndpoints {
    std::optional<std::string> tokenEndpoint;
    std::optional<std::string> revocationEndpoint;
    std::string gmailBaseURL = GmailAPIClient::defaultBaseURL();
};

// The desktop services and windows the user actions reach, made in main (fakes in tests).
// Each may be absent; an action that needs an absent one says so or does nothing.
struct UserActionPorts {
    UrlOpener* browser = nullptr;
    FileManagerReveal* fileManager = nullptr;
    FolderChooser* folderChooser = nullptr;
    Alerts* alerts = nullptr;
    WindowNavigation* navigation = nullptr;
    MainWindows* mainWindows = nullptr;
    GoogleEndpoints google{};
};

} // namespace corvane
