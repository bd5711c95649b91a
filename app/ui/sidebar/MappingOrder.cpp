#include "app/ui/sidebar/MappingOrder.h"

#include <QChar>
#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>

namespace corvane {

namespace {

const QCollator& nameCollator() {
    // Case-insensitive collation keeps accents apart (secondary strength).
    thread_local const QCollator collator = [] {
        QCollator made{QLocale()};
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

QString folded(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        if (character.category() != QChar::Mark_NonSpacing) {
            kept.append(character);
        }
    }
    return kept.toCaseFolded();
}

} // namespace

int compareNamesIgnoringCase(const std::string& left, const std::string& right) {
    return nameCollator().compare(QString::fromStdString(left), QString::fromStdString(right));
}

bool mappingOrder(const MappingRecord& left, const MappingRecord& right) {
    const int byName = compareNamesIgnoringCase(left.displayName, right.displayName);
    if (byName != 0) {
        return byName < 0;
    }
    return left.createdAt < right.createdAt;
}

std::vector<MappingRecord> sortedForSidebar(std::vector<MappingRecord> mappings) {
    std::stable_sort(mappings.begin(), mappings.end(), mappingOrder);
    return mappings;
}

std::vector<MappingRecord> sortedByName(std::vector<MappingRecord> mappings) {
    std::stable_sort(mappings.begin(), mappings.end(),
                     [](const MappingRecord& left, const MappingRecord& right) {
                         return compareNamesIgnoringCase(left.displayName, right.displayName) < 0;
                     });
    return mappings;
}

bool containsIgnoringCaseAndAccents(const std::string& text, const std::string& query) {
    return folded(QString::fromStdString(text)).contains(folded(QString::fromStdString(query)));
}

} // namespace corvane
