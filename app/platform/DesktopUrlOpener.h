#pragma once

#include "app/platform/UrlOpener.h"

namespace corvane {

// The desktop's default browser through QDesktopServices. Safe to call from any thread: the
// request is handed to the GUI thread.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

} // namespace corvane
