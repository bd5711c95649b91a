#include "app/ui/kit/ConversationRow.h"

#include "app/ui/kit/Design.h"
#include "app/ui/kit/MailPalette.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRect>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace corvane {

namespace {

constexpr int trailingPadding = 4;
constexpr int dotSize = 7;
constexpr int dotTopPadding = 6;
constexpr int stackSpacing = 8;
constexpr int lineSpacing = 3;
constexpr int firstLineSpacing = 6;
constexpr int minimumFlexibleSpace = 8;
constexpr int paperclipWidth = 14;
constexpr int dateWidth = 84;

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Line breaks and tabs inside data would draw as boxes or break the one-line layout.
QString oneLine(QString text) {
    for (QChar& character : text) {
        if (character == u'\n' || character == u'\r' || character == u'\t' ||
            character == QChar::LineSeparator || character == QChar::ParagraphSeparator) {
            character = u' ';
        }
    }
    return text;
}

// Drawing a 10,000-character run costs far more than the row can show; what is cut here lies
// well past the end of any row. Cuts on a grapheme boundary so combining marks stay whole.
QString boundedForRow(const QString& text) {
    constexpr int limit = 512;
    if (text.size() <= limit) {
        return text;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(limit);
    if (!graphemes.isAtBoundary()) {
        graphemes.toPreviousBoundary();
    }
    return text.left(std::max<qsizetype>(graphemes.position(), 1));
}

} // namespace

ConversationRow ConversationRow::of(const Conversation& conversation,
                                    const std::set<std::string>& attachmentFolders,
                                    const std::map<std::string, QColor>& accountColors) {
    ConversationRow row;
    QStringList senders;
    senders.reserve(qsizetype(conversation.senders.size()));
    for (const auto& sender : conversation.senders) {
        senders.append(fromUtf8(sender));
    }
    row.senders = senders.join(QStringLiteral(", "));
    row.subject = fromUtf8(conversation.subject);
    if (conversation.summary) {
        row.summary = fromUtf8(*conversation.summary);
    }
    if (conversation.date) {
        row.date = QDateTime::fromSecsSinceEpoch(*conversation.date, Qt::UTC);
    }
    row.messageCount = int(conversation.messages.size());
    row.hasAttachments = attachmentFolders.contains(conversation.attachmentFolder);
    if (const auto colour = accountColors.find(conversation.accountId); colour != accountColors.end()) {
        row.accountColor = colour->second;
    }
    return row;
}

QString ConversationRow::toolTip() const {
    return summary ? subject + QStringLiteral("\n\n") + *summary : subject;
}

QString ConversationRow::accessibleText(const QString& dateText) const {
    QStringList parts{senders};
    if (messageCount >= 2) {
        parts.append(QStringLiteral("%1 messages").arg(messageCount));
    }
    if (hasAttachments) {
        parts.append(QObject::tr("Has attachments"));
    }
    parts.append(dateText);
    parts.append(subject);
    if (summary) {
        parts.append(*summary);
    }
    return parts.join(QStringLiteral(", "));
}

void ConversationRow::paint(QPainter& painter, const QRect& rect, const QPalette& palette, const QFont& font,
                            const QString& dateText) const {
    painter.save();
    painter.setClipRect(rect);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect content = rect.adjusted(0, 0, -trailingPadding, 0);

    const QFont sendersFont = mailFont(font, MailFont::body, true);
    QFont calloutFont = mailFont(font, MailFont::callout);
    QFont badgeFont = mailFont(font, MailFont::caption, true);
    const QFontMetrics sendersMetrics(sendersFont);
    const QFontMetrics calloutMetrics(calloutFont);
    const QFontMetrics badgeMetrics(badgeFont);

    // The two lines stand centred in the row.
    const int blockHeight = sendersMetrics.height() + lineSpacing + calloutMetrics.height();
    const int top = content.top() + (content.height() - blockHeight) / 2;
    int left = content.left();
    if (accountColor) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(*accountColor);
        painter.drawEllipse(QRectF(left, top + dotTopPadding, dotSize, dotSize));
        left += dotSize + stackSpacing;
    }
    const int right = content.right() + 1;
    const QColor primary = palette.color(QPalette::Text);
    const QColor secondary = Design::secondaryText(palette);

    // First line, from the trailing edge: date, paperclip, flexible space, badge, senders.
    const int firstBaseline = top + sendersMetrics.ascent();
    const QRect dateRect(right - dateWidth, top, dateWidth, sendersMetrics.height());
    painter.setFont(calloutFont);
    painter.setPen(secondary);
    painter.drawText(
        QPointF(dateRect.right() + 1 - calloutMetrics.horizontalAdvance(dateText), firstBaseline), dateText);
    const int paperclipLeft = dateRect.left() - firstLineSpacing - paperclipWidth;
    if (hasAttachments) {
        const int icon = std::min(paperclipWidth, badgeMetrics.height());
        paintPaperclip(painter,
                       QRect(paperclipLeft + (paperclipWidth - icon) / 2,
                             firstBaseline - badgeMetrics.ascent(), icon, icon),
                       secondary);
    }
    int sendersRight = paperclipLeft - firstLineSpacing - minimumFlexibleSpace;
    if (messageCount >= 2) {
        const QString count = QString::number(messageCount);
        const int badgeWidth = badgeMetrics.horizontalAdvance(count) + 10;
        const int badgeHeight = badgeMetrics.height() + 2;
        // The badge keeps its width; the senders give theirs up first.
        const int sendersNatural = sendersMetrics.horizontalAdvance(senders);
        const int badgeLeft = std::min(left + sendersNatural + firstLineSpacing, sendersRight - badgeWidth);
        const QRectF badge(std::max(badgeLeft, left), firstBaseline - badgeMetrics.ascent() - 1, badgeWidth,
                           badgeHeight);
        QColor fill = secondary;
        fill.setAlphaF(0.16f);
        QPainterPath capsule;
        capsule.addRoundedRect(badge, badgeHeight / 2.0, badgeHeight / 2.0);
        painter.fillPath(capsule, fill);
        painter.setFont(badgeFont);
        painter.setPen(secondary);
        painter.drawText(badge, Qt::AlignCenter, count);
        sendersRight = int(badge.left()) - firstLineSpacing;
    }
    painter.setFont(sendersFont);
    painter.setPen(primary);
    const int sendersWidth = std::max(0, sendersRight - left);
    const QString sendersLine = oneLine(boundedForRow(senders));
    painter.drawText(QPointF(left, firstBaseline),
                     sendersMetrics.horizontalAdvance(sendersLine) <= sendersWidth
                         ? sendersLine
                         : sendersMetrics.elidedText(sendersLine, Qt::ElideRight, sendersWidth));

    // Second line: the subject, then the summary after two spaces, cut as one text.
    const int secondBaseline = top + sendersMetrics.height() + lineSpacing + calloutMetrics.ascent();
    const int lineWidth = std::max(0, right - left);
    const QString subjectText = oneLine(boundedForRow(subject));
    const QString fullLine =
        summary ? subjectText + QStringLiteral("  ") + oneLine(boundedForRow(*summary)) : subjectText;
    const QString shown = calloutMetrics.elidedText(fullLine, Qt::ElideRight, lineWidth);
    painter.setFont(calloutFont);
    QColor subjectColour = primary;
    subjectColour.setAlphaF(0.85f);
    if (!summary || shown.size() <= subjectText.size()) {
        painter.setPen(subjectColour);
        painter.drawText(QPointF(left, secondBaseline), shown);
    } else {
        painter.setPen(subjectColour);
        painter.drawText(QPointF(left, secondBaseline), subjectText);
        painter.setPen(secondary);
        const int summaryLeft = left + calloutMetrics.horizontalAdvance(subjectText);
        painter.drawText(QPointF(summaryLeft, secondBaseline), shown.mid(subjectText.size()));
    }
    painter.restore();
}

} // namespace corvane
