#include "app/ui/kit/LabelNames.h"

#include <QString>
#include <QStringList>

#include <array>
#include <string_view>
#include <utility>

namespace corvane {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> systemNames{{
    {"INBOX", "Inbox"},
    {"SENT", "Sent"},
    {"STARRED", "Starred"},
    {"IMPORTANT", "Important"},
    {"DRAFT", "Drafts"},
    {"SPAM", "Spam"},
    {"TRASH", "Bin"},
    {"UNREAD", "Unread"},
    {"CHAT", "Chat"},
    {"CATEGORY_PERSONAL", "Primary"},
    {"CATEGORY_SOCIAL", "Social"},
    {"CATEGORY_PROMOTIONS", "Promotions"},
    {"CATEGORY_UPDATES", "Updates"},
    {"CATEGORY_FORUMS", "Forums"},
}};

bool isWordSeparator(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x2028 ||
           c == 0x2029;
}

// First letter of each word upper-case, the rest lower-case.
QString capitalised(const QString& text) {
    QString result;
    bool atWordStart = true;
    for (const char32_t scalar : text.toUcs4()) {
        const QString character = QString::fromUcs4(&scalar, 1);
        if (isWordSeparator(scalar)) {
            result += character;
            atWordStart = true;
            continue;
        }
        result += atWordStart ? character.toUpper() : character.toLower();
        atWordStart = false;
    }
    return result;
}

} // namespace

std::string labelDisplayName(const LabelRecord& label) {
    if (label.type != "system") {
        return label.name;
    }
    for (const auto& [id, name] : systemNames) {
        if (label.labelId == id) {
            return std::string(name);
        }
    }
    std::string_view name = label.name;
    constexpr std::string_view categoryPrefix = "CATEGORY_";
    if (name.starts_with(categoryPrefix)) {
        name.remove_prefix(categoryPrefix.size());
    }
    QString spaced = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    spaced.replace('_', ' ');
    return capitalised(spaced).toStdString();
}

std::string accountInitials(const std::string& email) {
    const QString address = QString::fromStdString(email);
    const QStringList pieces = address.split('@', Qt::SkipEmptyParts);
    const QString local = pieces.isEmpty() ? address : pieces.front();
    QString initials;
    int runs = 0;
    bool inRun = false;
    for (const char32_t scalar : local.toUcs4()) {
        const bool letterOrNumber = QChar::isLetterOrNumber(scalar);
        if (letterOrNumber && !inRun && runs < 2) {
            initials += QString::fromUcs4(&scalar, 1);
            ++runs;
        }
        inRun = letterOrNumber;
    }
    if (initials.isEmpty()) {
        const QList<uint> scalars = address.toUcs4();
        if (scalars.isEmpty()) {
            return "?";
        }
        const char32_t first = scalars.front();
        initials = QString::fromUcs4(&first, 1);
    }
    return initials.toUpper().toStdString();
}

} // namespace corvane
