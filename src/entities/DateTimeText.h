#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The date-time text of the cloud forms: local time without a zone, "yyyy-MM-ddTHH:mm:ss.mmm", with
// three more digits when the microsecond part is not zero.
namespace date_time_text {

QString fromMicroseconds(qint64 microsecondsSinceEpoch);
QString fromDateTime(const QDateTime& dateTime);

// Reads an ISO 8601 date-time: "T" or a blank between date and time, seconds optional, any number
// of fraction digits (microseconds kept, the rest dropped), and an optional "Z" or "+HH:MM" zone.
// Without a zone the text is local time. Nothing for any other text.
std::optional<qint64> toMicroseconds(const QString& text);
// The same as a local date-time; below the millisecond is dropped, as QDateTime holds no more.
std::optional<QDateTime> toDateTime(const QString& text);

} // namespace date_time_text
