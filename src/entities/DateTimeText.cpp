/*
 * Converts between instants and date-time text, with whole microseconds since the epoch as the
 * common form. The QDateTime functions wrap the microsecond ones, so the rules for parsing and
 * rounding sit in one place.
 */
#include "entities/DateTimeText.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace date_time_text {

namespace {

// Integer division rounds towards zero, so a negative remainder takes one more off: -1500 / 1000
// gives -1, and the result is -2. The divisor must be positive.
qint64 floorDiv(qint64 value, qint64 divisor) {
    return value / divisor - ((value % divisor) < 0 ? 1 : 0);
}

} // namespace

QString fromMicroseconds(qint64 microsecondsSinceEpoch) {
    const qint64 millis = floorDiv(microsecondsSinceEpoch, 1000);
    // Rounding down keeps this in 0 … 999 before 1970 too: -1500 gives -2 milliseconds and 500
    // microseconds.
    const qint64 micros = microsecondsSinceEpoch - millis * 1000;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC).toLocalTime();
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros != 0) {
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    }
    return text;
}

QString fromDateTime(const QDateTime& dateTime) {
    return fromMicroseconds(dateTime.toMSecsSinceEpoch() * 1000);
}

std::optional<qint64> toMicroseconds(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([+-]?\d{4,6})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)"
                       R"((Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const int hours = match.captured(4).toInt();
    const int minutes = match.captured(5).toInt();
    const int seconds = match.captured(6).isEmpty() ? 0 : match.captured(6).toInt();
    const QTime time(hours, minutes, seconds);
    // The pattern only counts digits; a 30 February or an hour of 25 is refused here.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    // Padded, then cut to six digits: "5" becomes 500000 and "1234567" becomes 123456.
    const QString fraction = QString(match.captured(7) + QStringLiteral("000000")).left(6);
    const qint64 fractionMicros = fraction.toLongLong();

    const QString zone = match.captured(8);
    QDateTime dateTime;
    if (zone.isEmpty()) {
        dateTime = QDateTime(date, time, Qt::LocalTime);
    } else if (zone.compare(QStringLiteral("Z"), Qt::CaseInsensitive) == 0) {
        dateTime = QDateTime(date, time, Qt::UTC);
    } else {
        // Without the colon "+05:30" is "+0530", which gives 5 and 30 and so 19800 seconds. "+05"
        // has three characters and no minutes.
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        const int sign = digits.startsWith(QLatin1Char('-')) ? -1 : 1;
        const int offsetHours = digits.mid(1, 2).toInt();
        const int offsetMinutes = digits.size() > 3 ? digits.mid(3, 2).toInt() : 0;
        dateTime = QDateTime(date, time, Qt::OffsetFromUTC, sign * (offsetHours * 3600 + offsetMinutes * 60));
    }
    if (!dateTime.isValid()) {
        return std::nullopt;
    }
    // The fraction counts forward from the whole second, before 1970 as well:
    // "1969-12-31T23:59:59.5Z" gives -1000000 + 500000 = -500000.
    return dateTime.toMSecsSinceEpoch() * 1000 + fractionMicros;
}

std::optional<QDateTime> toDateTime(const QString& text) {
    const std::optional<qint64> micros = toMicroseconds(text);
    if (!micros) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(floorDiv(*micros, 1000), Qt::UTC).toLocalTime();
}

} // namespace date_time_text
