#pragma once

#include "app/ui/sidebar/SidebarSelection.h"
#include "app/ui/sidebar/TreeNode.h"
#include "core/model/Records.h"

#include <QStandardItemModel>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

enum class SidebarSectionKind { smartFolders, accounts };

// The sidebar's rows as an item model: the "Smart Folders" section (the new folder first, then
// one row per tree node) and the "Accounts" section, each under a header row. Rows carry their
// selection value; Smart Folder rows with a Smart Folder behind them and the new folder's row
// are renamed in place through the model (blank or unchanged names make no call).
class SidebarModel final : public QStandardItemModel {
    Q_OBJECT

public:
    enum class RowKind { header, newSmartFolder, smartFolder, account };
    enum Role {
        rowKindRole = Qt::UserRole + 1,
        sectionRole,
        selectionKindRole,
        selectionValueRole,
        unsavedRole,
        attentionRole, // the attention mark's title, empty for none
        headerHelpRole,
        headerHasActionRole,
        emailRole,
        busyRole, // the Smart Folder is syncing or its files are being written
    };

    // Everything a rebuild reads; equal inputs give the same rows.
    struct Inputs {
        std::vector<TreeNode> tree;
        std::vector<AccountRecord> accounts;
        std::set<std::string> mappingIds; // the Smart Folders that exist
        std::set<std::string> unsavedIds;
        std::set<std::string> busyIds;
        std::optional<std::string> newFolderName; // set while a new Smart Folder is composed
        std::vector<std::pair<std::string, std::string>> accountAttention; // account id, title
        std::vector<std::pair<std::string, std::string>> folderAttention;  // mapping id, title
        bool canCreateSmartFolder = false;
        bool storageReady = false;
        bool hasOAuthClient = false;
        bool operator==(const Inputs&) const = default;
    };
    struct Renames {
        std::function<void(const std::string& mappingId, const std::string& name)> smartFolder;
        std::function<void(const std::string& name)> newSmartFolder;
    };

    explicit SidebarModel(QObject* parent = nullptr);

    void setRenames(Renames renames) { renames_ = std::move(renames); }
    // Rebuilds the rows; nothing happens when the inputs are those of the last rebuild.
    void rebuild(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

    QModelIndex indexOf(const SidebarSelection& selection) const;
    static std::optional<SidebarSelection> selectionAt(const QModelIndex& index);
    static RowKind rowKind(const QModelIndex& index);
    QModelIndex header(SidebarSectionKind section) const;

    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The name shown for the new Smart Folder: its typed name trimmed, or "New Smart Folder".
    static QString newFolderTitle(const std::optional<std::string>& name);

private:
    QStandardItem* makeHeader(const QString& title, SidebarSectionKind section, const QString& help,
                              bool hasAction);

    Inputs inputs_;
    bool built_ = false;
    Renames renames_;
};

} // namespace corvane
