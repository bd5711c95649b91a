#pragma once

#include "app/ui/sidebar/SidebarSelection.h"
#include "app/ui/sidebar/TreeNode.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QStackedWidget;

namespace corvane {

class LaunchStatus;

// The last piece of a tree path; the path itself when it has none ("/").
std::string containerFolderName(const std::string& path);
// The children of the first node with that path, searched depth-first; none when no node has it.
std::vector<TreeNode> containerChildren(const std::vector<TreeNode>& tree, const std::string& path);

// The detail pane of a folder of the Smart Folder tree: its name and path, then one row per
// entry inside it; a row selects that entry in the sidebar.
class ContainerDetailView final : public QWidget {
    Q_OBJECT

public:
    using Select = std::function<void(SidebarSelection)>;

    ContainerDetailView(LaunchStatus& state, Select select, QWidget* parent = nullptr);

    void show(const std::string& path, const std::vector<TreeNode>& tree);

    QLabel* nameLabel() const { return name_; }
    QLabel* pathLabel() const { return path_; }
    QListWidget* entries() const { return entries_; }
    bool showsEmptyFolder() const;
    // What pressing the entry at `row` selects.
    void activate(int row);

private:
    void refreshMarks();

    LaunchStatus& state_;
    Select select_;
    std::vector<TreeNode> children_;
    QLabel* name_;
    QLabel* path_;
    QStackedWidget* body_;
    QLabel* empty_;
    QListWidget* entries_;
};

} // namespace corvane
