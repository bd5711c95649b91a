#include "app/ui/sidebar/SidebarModel.h"

#include "app/ui/kit/ElidedLabel.h"
#include "core/text/UnicodeText.h"

#include <algorithm>

namespace corvane {

namespace {

QString attentionFor(const std::vector<std::pair<std::string, std::string>>& marks, const std::string& id) {
    const auto found =
        std::find_if(marks.begin(), marks.end(), [&](const auto& mark) { return mark.first == id; });
    return found == marks.end() ? QString() : QString::fromStdString(found->second);
}

bool isBlankOrTab(char32_t c) {
    return c == ' ' || c == '\t';
}

} // namespace

SidebarModel::SidebarModel(QObject* parent) : QStandardItemModel(parent) {}

QString SidebarModel::newFolderTitle(const std::optional<std::string>& name) {
    const std::string trimmed = name ? unicode::trim(*name, isBlankOrTab) : std::string();
    return trimmed.empty() ? tr("New Smart Folder") : QString::fromStdString(trimmed);
}

QStandardItem* SidebarModel::makeHeader(const QString& title, SidebarSectionKind section, const QString& help,
                                        bool hasAction) {
    auto* item = new QStandardItem(title);
    item->setFlags(Qt::ItemIsEnabled);
    item->setData(static_cast<int>(RowKind::header), rowKindRole);
    item->setData(static_cast<int>(section), sectionRole);
    item->setData(help, headerHelpRole);
    item->setData(hasAction, headerHasActionRole);
    if (hasAction) {
        // The header's "+" is drawn, not a widget: the header tells assistive technology about it.
        item->setData(help, Qt::AccessibleDescriptionRole);
    }
    return item;
}

void SidebarModel::rebuild(Inputs inputs) {
    if (built_ && inputs == inputs_) {
        return;
    }
    built_ = true;
    inputs_ = std::move(inputs);
    clear();

    const bool showsFolders = !inputs_.tree.empty() || inputs_.canCreateSmartFolder || inputs_.newFolderName;
    if (showsFolders) {
        QStandardItem* header = makeHeader(tr("Smart Folders"), SidebarSectionKind::smartFolders,
                                           tr("New Smart Folder (Ctrl+N)"), inputs_.canCreateSmartFolder);
        QList<QStandardItem*> rows;
        rows.reserve(static_cast<qsizetype>(inputs_.tree.size()) + 1);
        if (inputs_.newFolderName) {
            auto* row = new QStandardItem(newFolderTitle(inputs_.newFolderName));
            row->setData(static_cast<int>(RowKind::newSmartFolder), rowKindRole);
            row->setData(static_cast<int>(SidebarSectionKind::smartFolders), sectionRole);
            row->setData(static_cast<int>(SidebarSelection::Kind::newSmartFolder), selectionKindRole);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            rows.append(row);
        }
        for (const TreeNode& node : inputs_.tree) {
            auto* row = new QStandardItem(QString::fromStdString(node.name));
            const bool container = node.kind == TreeNode::Kind::container;
            const std::string value = container ? node.path : node.mappingId.value_or(node.id);
            const bool hasSmartFolder =
                !container && node.mappingId && inputs_.mappingIds.contains(*node.mappingId);
            row->setData(static_cast<int>(RowKind::smartFolder), rowKindRole);
            row->setData(static_cast<int>(SidebarSectionKind::smartFolders), sectionRole);
            row->setData(static_cast<int>(container ? SidebarSelection::Kind::container
                                                    : SidebarSelection::Kind::smartFolder),
                         selectionKindRole);
            row->setData(QString::fromStdString(value), selectionValueRole);
            row->setData(node.mappingId && inputs_.unsavedIds.contains(*node.mappingId), unsavedRole);
            if (hasSmartFolder) {
                row->setData(attentionFor(inputs_.folderAttention, *node.mappingId), attentionRole);
            }
            row->setData(node.mappingId && inputs_.busyIds.contains(*node.mappingId), busyRole);
            row->setToolTip(plainToolTip(QString::fromStdString(node.name)));
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                          (hasSmartFolder ? Qt::ItemIsEditable : Qt::NoItemFlags));
            rows.append(row);
        }
        header->appendRows(rows);
        appendRow(header);
    }
    if (!inputs_.accounts.empty()) {
        QStandardItem* header =
            makeHeader(tr("Accounts"), SidebarSectionKind::accounts,
                       inputs_.hasOAuthClient ? tr("Add Gmail Account") : tr("Set Up Google Client…"),
                       inputs_.storageReady);
        QList<QStandardItem*> rows;
        for (const AccountRecord& account : inputs_.accounts) {
            auto* row = new QStandardItem(QString::fromStdString(account.email));
            row->setData(static_cast<int>(RowKind::account), rowKindRole);
            row->setData(static_cast<int>(SidebarSectionKind::accounts), sectionRole);
            row->setData(static_cast<int>(SidebarSelection::Kind::account), selectionKindRole);
            row->setData(QString::fromStdString(account.id), selectionValueRole);
            row->setData(QString::fromStdString(account.email), emailRole);
            row->setData(attentionFor(inputs_.accountAttention, account.id), attentionRole);
            row->setToolTip(plainToolTip(QString::fromStdString(account.email)));
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            rows.append(row);
        }
        header->appendRows(rows);
        appendRow(header);
    }
}

QModelIndex SidebarModel::header(SidebarSectionKind section) const {
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex each = index(row, 0);
        if (each.data(sectionRole).toInt() == static_cast<int>(section)) {
            return each;
        }
    }
    return {};
}

QModelIndex SidebarModel::indexOf(const SidebarSelection& selection) const {
    const QString value = QString::fromStdString(selection.value);
    for (int section = 0; section < rowCount(); ++section) {
        const QModelIndex header = index(section, 0);
        for (int row = 0; row < rowCount(header); ++row) {
            const QModelIndex each = index(row, 0, header);
            if (each.data(selectionKindRole).toInt() == static_cast<int>(selection.kind) &&
                (selection.is(SidebarSelection::Kind::newSmartFolder) ||
                 each.data(selectionValueRole).toString() == value)) {
                return each;
            }
        }
    }
    return {};
}

std::optional<SidebarSelection> SidebarModel::selectionAt(const QModelIndex& index) {
    if (!index.isValid() || rowKind(index) == RowKind::header) {
        return std::nullopt;
    }
    return SidebarSelection{static_cast<SidebarSelection::Kind>(index.data(selectionKindRole).toInt()),
                            index.data(selectionValueRole).toString().toStdString()};
}

SidebarModel::RowKind SidebarModel::rowKind(const QModelIndex& index) {
    return static_cast<RowKind>(index.data(rowKindRole).toInt());
}

bool SidebarModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole) {
        return QStandardItemModel::setData(index, value, role);
    }
    const std::string trimmed = unicode::trimWhitespaceAndNewlines(value.toString().toStdString());
    const std::string shown = index.data(Qt::DisplayRole).toString().toStdString();
    if (trimmed.empty() || trimmed == shown) {
        return false;
    }
    switch (rowKind(index)) {
    case RowKind::smartFolder:
        if (renames_.smartFolder) {
            renames_.smartFolder(index.data(selectionValueRole).toString().toStdString(), trimmed);
        }
        return true;
    case RowKind::newSmartFolder:
        if (renames_.newSmartFolder) {
            renames_.newSmartFolder(trimmed);
        }
        return true;
    case RowKind::header:
    case RowKind::account:
        return false;
    }
    return false;
}

} // namespace corvane
