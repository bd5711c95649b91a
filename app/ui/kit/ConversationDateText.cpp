#include "app/ui/kit/ConversationDateText.h"

namespace corvane {

QString shortTimeText(const QTime& time, const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    QString withoutSeconds;
    bool quoted = false;
    for (qsizetype index = 0; index < format.size(); ++index) {
        const QChar c = format.at(index);
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && c == u's') {
            // The seconds go with the separator before them.
            while (index + 1 < format.size() && format.at(index + 1) == u's') {
                ++index;
            }
            if (withoutSeconds.endsWith(u':') || withoutSeconds.endsWith(u'.')) {
                withoutSeconds.chop(1);
            }
            continue;
        }
        withoutSeconds += c;
    }
    return locale.toString(time, withoutSeconds);
}

QString conversationDateText(const std::optional<QDateTime>& date, const QDateTime& now,
                             const QTimeZone& zone, const QLocale& locale) {
    if (!date || !date->isValid()) {
        return {};
    }
    const QDateTime local = date->toTimeZone(zone);
    const QDateTime startOfToday = now.toTimeZone(zone).date().startOfDay(zone);
    if (local >= startOfToday) {
        return shortTimeText(local.time(), locale);
    }
    // Calendar days rather than 24-hour steps, so a change of daylight saving time counts right.
    const QDateTime startOfYesterday = startOfToday.date().addDays(-1).startOfDay(zone);
    if (startOfYesterday.isValid() && local >= startOfYesterday) {
        return QObject::tr("Yesterday");
    }
    const QDateTime sixDaysBack = startOfToday.date().addDays(-6).startOfDay(zone);
    if (sixDaysBack.isValid() && local >= sixDaysBack) {
        return locale.dayName(local.date().dayOfWeek(), QLocale::LongFormat);
    }
    if (local.date().year() == startOfToday.date().year()) {
        return locale.toString(local.date(), QStringLiteral("d MMM"));
    }
    return locale.toString(local.date(), QStringLiteral("d MMM yyyy"));
}

QString conversationDateText(const std::optional<QDateTime>& date, const QDateTime& now) {
    return conversationDateText(date, now, QTimeZone::systemTimeZone(), QLocale());
}

} // namespace corvane
