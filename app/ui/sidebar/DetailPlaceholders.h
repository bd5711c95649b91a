#pragma once

#include <QWidget>

namespace corvane {

// The detail area with nothing to show: "Select a Smart Folder" under a folder icon.
class EmptySelectionView final : public QWidget {
    Q_OBJECT

public:
    explicit EmptySelectionView(QWidget* parent = nullptr);
};

} // namespace corvane
