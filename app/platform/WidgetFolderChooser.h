#pragma once

#include "app/platform/FolderChooser.h"

#include <QPointer>
#include <QWidget>

namespace corvane {

// A non-modal QFileDialog; Qt's own dialog where the platform offers none (offscreen, or a
// desktop without a portal).
class WidgetFolderChooser final : public FolderChooser {
public:
    explicit WidgetFolderChooser(QWidget* parent = nullptr) : parent_(parent) {}

    void begin(const OpenPanel& panel, Completion done) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace corvane
