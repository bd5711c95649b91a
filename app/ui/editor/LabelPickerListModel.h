#pragma once

#include "app/ui/editor/LabelPickerModel.h"

#include <QAbstractListModel>

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The rows of the label picker's list for one query: a header per titled section, then its
// shown labels, or one line saying nothing matches. A row is only a position in the ranked
// sections; its texts and colour are made when the view asks for them, so a long list costs
// one ranking per typed key and nothing per row that is never drawn.
class LabelPickerListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { header, label, message };
    enum Role {
        kindRole = Qt::UserRole, // Kind, as an int
        keyRole,                 // a label's key
        accountRole,             // a header's account id
        colorRole,               // a label's colour; invalid without one
        countRole,               // a label's count, or a collapsed header's label count, as text
        currentRole,             // the condition's label now
        collapsedRole,           // a collapsed header
    };

    LabelPickerListModel(LabelPickerModel& picker, std::optional<RuleDraftLabel> current,
                         QObject* parent = nullptr);

    const std::string& query() const { return query_; }
    // Ranks the labels for `query` once and lists them.
    void setQuery(std::string query);
    // Ranks again: the picker's labels changed.
    void rerank();
    // Lists the ranked labels again without ranking: the collapsed accounts changed.
    void relist();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Kind kind(int row) const;
    // The label of a label row; none for any other row.
    const LabelRecord* label(int row) const;
    // The header's section; none for any other row.
    const LabelPickerModel::Section* section(int row) const;

    // The visible labels, in the order the arrow keys walk them: positions 0 … count − 1.
    int labelCount() const { return static_cast<int>(labelRows_.size()); }
    int rowOfLabel(int position) const { return labelRows_[static_cast<std::size_t>(position)]; }
    const LabelRecord& labelAt(int position) const { return *label(rowOfLabel(position)); }
    // The position of the label with this key among the visible labels; none when not visible.
    std::optional<int> positionOf(const std::string& key) const;
    std::vector<LabelRecord> visibleLabels() const;

    // The list's height: 28 for each header, 26 for each label and 12 more; 34 with nothing.
    int contentHeight() const;

    static constexpr int headerHeight = 28;
    static constexpr int rowHeight = 26;

private:
    struct Row {
        int section;
        int label; // -1 for the section's header
    };

    void rebuildRows();
    void countsArrived();

    LabelPickerModel& picker_;
    std::optional<RuleDraftLabel> current_;
    std::string query_;
    std::vector<LabelPickerModel::Section> sections_;
    std::vector<Row> rows_;
    std::vector<int> labelRows_;
};

} // namespace corvane
