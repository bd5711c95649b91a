#pragma once

#include "app/state/Conversation.h"

#include <QColor>
#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <string>

class QPainter;
class QPalette;
class QFont;
class QRect;

namespace corvane {

// One row of a conversation list: who wrote, how many messages, attachments, when, the subject
// and the summary. Drawn by paint(); exactly `height` tall whatever it holds.
struct ConversationRow {
    static constexpr int height = 54;
    // The list's own padding left and right of each row.
    static constexpr int horizontalPadding = 8;

    QString senders;
    QString subject;
    std::optional<QString> summary;
    std::optional<QDateTime> date;
    int messageCount = 1;
    bool hasAttachments = false;
    std::optional<QColor> accountColor;

    // The row of a conversation of the mail list.
    static ConversationRow of(const Conversation& conversation,
                              const std::set<std::string>& attachmentFolders,
                              const std::map<std::string, QColor>& accountColors);

    // The subject, and the summary after a blank line when there is one.
    QString toolTip() const;
    // What a screen reader says for the row.
    QString accessibleText(const QString& dateText) const;

    // Draws the row into `rect` (the row's padded content area); `dateText` is the date column.
    void paint(QPainter& painter, const QRect& rect, const QPalette& palette, const QFont& font,
               const QString& dateText) const;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::ConversationRow)
