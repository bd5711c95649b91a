#pragma once

#include "app/ui/sidebar/SmartFolderChooserModel.h"

#include <QFrame>

#include <functional>

class QLineEdit;
class QListView;
class QStandardItemModel;

namespace corvane {

// The popup of a label's mirror button: "New Smart Folder…" and the Smart Folders, with a
// search field from seven Smart Folders on. Arrow keys move the highlight, Return chooses it,
// the pointer highlights the row under it; a choice closes the popup before it is reported.
class SmartFolderChooser final : public QFrame {
    Q_OBJECT

public:
    using Choice = SmartFolderChooserModel::Choice;

    SmartFolderChooser(std::vector<MappingRecord> mappings, std::function<void(const Choice&)> onChoose,
                       QWidget* parent = nullptr);

    // Opens as a popup below `anchor` (global coordinates) and takes the keyboard focus.
    void popUp(const QRect& anchor);

    const SmartFolderChooserModel& model() const { return model_; }
    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();
    void showHighlight();
    void choose(const Choice& choice);
    bool handleKey(int key);

    SmartFolderChooserModel model_;
    std::function<void(const Choice&)> onChoose_;
    QLineEdit* search_ = nullptr;
    QListView* list_;
    QStandardItemModel* rows_;
};

} // namespace corvane
