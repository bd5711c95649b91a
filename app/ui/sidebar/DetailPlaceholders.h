#pragma once

#include <QWidget>

class QLabel;

namespace corvane {

// The detail area with nothing to show: "Select a Smart Folder" under a folder icon.
class EmptySelectionView final : public QWidget {
    Q_OBJECT

public:
    explicit EmptySelectionView(QWidget* parent = nullptr);
};

// Stands in for a selected Smart Folder's editor and mail columns until they are built.
class SmartFolderPlaceholderView final : public QWidget {
    Q_OBJECT

public:
    explicit SmartFolderPlaceholderView(QWidget* parent = nullptr);
    void setTitle(const QString& title);

private:
    QLabel* title_;
};

} // namespace corvane
