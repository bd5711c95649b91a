/*
 * Turns the picker's ranked sections into one flat list of rows and answers the view's questions
 * about each row when asked. A rerank copies the sections for the current query into sections_;
 * from these, rebuildRows derives rows_, which holds index pairs into sections_, and labelRows_,
 * which maps a label's position among the labels to its row. An index pair only fits the sections_
 * it was built from, so both ways of rebuilding run inside a model reset. Counts and the collapsed
 * state are not copied but read from the picker on each call.
 */
#include "app/ui/editor/LabelPickerListModel.h"

#include "app/ui/kit/Colors.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/LabelNames.h"

#include <QColor>
#include <QLocale>

#include <string_view>

namespace corvane {

// The picker is held by reference and has to outlive this model. Only new counts are followed
// here: whoever owns the model calls rerank or relist when labels or collapsed accounts change.
LabelPickerListModel::LabelPickerListModel(LabelPickerModel& picker, std::optional<RuleDraftLabel> current,
                                           QObject* parent)
    : QAbstractListModel(parent), picker_(picker), current_(std::move(current)) {
    connect(&picker_, &LabelPickerModel::countsChanged, this, &LabelPickerListModel::countsArrived);
    rerank();
}

void LabelPickerListModel::setQuery(std::string query) {
    query_ = std::move(query);
    rerank();
}

void LabelPickerListModel::rerank() {
    beginResetModel();
    sections_ = picker_.sections(query_);
    rebuildRows();
    endResetModel();
}

void LabelPickerListModel::relist() {
    beginResetModel();
    rebuildRows();
    endResetModel();
}

void LabelPickerListModel::rebuildRows() {
    rows_.clear();
    labelRows_.clear();
    // Example: a titled section with 2 labels, then a collapsed one with 3, gives rows {0,-1},
    // {0,0}, {0,1}, {1,-1} and labelRows_ {1, 2}.
    for (int section = 0; section < static_cast<int>(sections_.size()); ++section) {
        const auto& shown = sections_[static_cast<std::size_t>(section)];
        if (shown.title) {
            rows_.push_back({section, -1});
        }
        // Tested after the header is added, so a collapsed section keeps a row that can be clicked
        // to open it.
        if (!picker_.showsLabels(shown, query_)) {
            continue;
        }
        for (int label = 0; label < static_cast<int>(shown.labels.size()); ++label) {
            // The size before the push is the row the label is about to take.
            labelRows_.push_back(static_cast<int>(rows_.size()));
            rows_.push_back({section, label});
        }
    }
}

// New counts change the numbers only; the view redraws the rows it shows.
void LabelPickerListModel::countsArrived() {
    // Without rows the view shows the message line, which has no count, and the last index below
    // would be -1.
    if (!rows_.empty()) {
        Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {countRole});
    }
}

int LabelPickerListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    // The message line is counted here but has no entry in rows_, so code that indexes rows_ must
    // rule out the empty case first.
    return rows_.empty() ? 1 : static_cast<int>(rows_.size());
}

// Does not check the range, unlike label() and section(): the row must be below rowCount().
LabelPickerListModel::Kind LabelPickerListModel::kind(int row) const {
    if (rows_.empty()) {
        return Kind::message;
    }
    return rows_[static_cast<std::size_t>(row)].label < 0 ? Kind::header : Kind::label;
}

// The pointer leads into sections_. It survives relist(), but the next rerank() or setQuery()
// replaces what it points to.
const LabelRecord* LabelPickerListModel::label(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        return nullptr;
    }
    const Row& at = rows_[static_cast<std::size_t>(row)];
    return at.label < 0
               ? nullptr
               : &sections_[static_cast<std::size_t>(at.section)].labels[static_cast<std::size_t>(at.label)];
}

const LabelPickerModel::Section* LabelPickerListModel::section(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        return nullptr;
    }
    const Row& at = rows_[static_cast<std::size_t>(row)];
    return at.label < 0 ? &sections_[static_cast<std::size_t>(at.section)] : nullptr;
}

// Splits the key at its first U+001F and walks the visible labels only, so a label inside a
// collapsed section is not found.
std::optional<int> LabelPickerListModel::positionOf(const std::string& key) const {
    const auto separator = key.find('\x1f');
    if (separator == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view accountId = std::string_view(key).substr(0, separator);
    const std::string_view labelId = std::string_view(key).substr(separator + 1);
    for (int position = 0; position < labelCount(); ++position) {
        const LabelRecord& shown = labelAt(position);
        if (shown.labelId == labelId && shown.accountId == accountId) {
            return position;
        }
    }
    return std::nullopt;
}

std::vector<LabelRecord> LabelPickerListModel::visibleLabels() const {
    std::vector<LabelRecord> labels;
    labels.reserve(labelRows_.size());
    for (int position = 0; position < labelCount(); ++position) {
        labels.push_back(labelAt(position));
    }
    return labels;
}

int LabelPickerListModel::contentHeight() const {
    if (rows_.empty()) {
        return 34;
    }
    const auto labels = static_cast<int>(labelRows_.size());
    const auto headers = static_cast<int>(rows_.size()) - labels;
    // Two headers and five labels give 56 + 130 + 12 = 198.
    return headers * headerHeight + labels * rowHeight + 4 + 8;
}

// The popover's activate() tests the enabled flag, so what is disabled here also ignores clicks.
Qt::ItemFlags LabelPickerListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    switch (kind(index.row())) {
    case Kind::label:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    case Kind::header:
        // Typing opens every section, so a header does nothing until the field is empty again.
        return query_.empty() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    case Kind::message:
        break;
    }
    return Qt::NoItemFlags;
}

QVariant LabelPickerListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const int row = index.row();
    const Kind shown = kind(row);
    if (role == kindRole) {
        return static_cast<int>(shown);
    }
    if (shown == Kind::message) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            return query_.empty() ? tr("No labels")
                                  : tr("No labels match “%1”").arg(QString::fromStdString(query_));
        }
        return {};
    }
    if (shown == Kind::header) {
        // Not null here: the row is in range and its kind is header.
        const auto& header = *section(row);
        const QString title = QString::fromStdString(header.title.value_or(std::string()));
        // Follows what is listed, not the stored state: with a query typed, a collapsed account
        // reports itself as expanded.
        const bool collapsed = !picker_.showsLabels(header, query_);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return title;
        case Qt::AccessibleDescriptionRole:
            return collapsed ? tr("Collapsed") : tr("Expanded");
        case Qt::ToolTipRole:
            return plainToolTip(collapsed ? tr("Show %1’s labels").arg(title)
                                          : tr("Hide %1’s labels").arg(title));
        case accountRole:
            return QString::fromStdString(header.accountId);
        case collapsedRole:
            return collapsed;
        case countRole:
            return collapsed ? QLocale().toString(static_cast<qlonglong>(header.labels.size())) : QString();
        default:
            return {};
        }
    }
    const LabelRecord& shownLabel = *label(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString::fromStdString(labelDisplayName(shownLabel));
    case Qt::ToolTipRole: {
        const QString name = QString::fromStdString(labelDisplayName(shownLabel));
        const QString gmailName = QString::fromStdString(shownLabel.name);
        return plainToolTip(name == gmailName ? tr("Match %1").arg(name)
                                              : tr("Match %1 (%2 in Gmail)").arg(name, gmailName));
    }
    case keyRole:
        return QString::fromStdString(LabelPickerModel::labelKey(shownLabel));
    case colorRole: {
        // A missing colour and a text that yields no colour both end as an invalid value, for
        // which the delegate draws an empty ring.
        const auto color = shownLabel.color ? colorFromHex(*shownLabel.color) : std::nullopt;
        return color ? QVariant(*color) : QVariant();
    }
    case countRole: {
        const auto count = picker_.count(shownLabel.accountId, shownLabel.labelId);
        // An unknown count gives empty text, while a known count of zero is shown as a number.
        return count ? QLocale().toString(static_cast<qlonglong>(*count)) : QString();
    }
    case currentRole:
        // Both ids have to match, as the same label id can occur in two accounts. current_ is set
        // at construction, so the mark stays put while the list changes.
        return current_ && current_->accountId == shownLabel.accountId &&
               current_->labelId == shownLabel.labelId;
    default:
        return {};
    }
}

} // namespace corvane
