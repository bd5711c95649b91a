#pragma once

#include "app/ui/kit/ElidedLabel.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace corvane {

class FolderIcons;
class SmartFolderEditorModel;

// The output folder: its icon, name and place, Choose…/Change… while editing, Show in Files
// otherwise, and the last chosen folder's problem in red.
class LocationSection final : public QWidget {
    Q_OBJECT
public:
    LocationSection(SmartFolderEditorModel& model, FolderIcons& icons, QWidget* parent = nullptr);

    void sync();

    QPushButton* chooseButton() const { return choose_; }
    QToolButton* revealButton() const { return reveal_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* placeLabel() const { return place_; }
    QLabel* errorLabel() const { return error_; }

private:
    void syncIcon();

    SmartFolderEditorModel& model_;
    FolderIcons& icons_;
    QLabel* icon_;
    ElidedLabel* name_;
    ElidedLabel* place_;
    QPushButton* choose_;
    QToolButton* reveal_;
    QLabel* error_;
};

} // namespace corvane
