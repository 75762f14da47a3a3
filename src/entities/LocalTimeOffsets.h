#pragma once

#include <QDateTime>
#include <QList>
#include <QTimeZone>

// Instants as local date-times, with the zone's offset looked up once for each span of the zone
// that keeps one offset rather than once per instant: every lookup through the C library reads the
// zone file's status again, which dominates reading many records. The date-times it makes carry the
// local offset (Qt::OffsetFromUTC): their fields are the local ones and they compare by instant.
// Not shared between threads: each reader keeps its own.
class LocalTimeOffsets {
public:
    LocalTimeOffsets();

    QDateTime toLocal(qint64 msecsSinceEpoch);
    // A local date-time stays as it is; any other is converted by its instant.
    QDateTime toLocal(const QDateTime& dateTime);

private:
    struct Span {
        qint64 from; // inclusive, ms since the epoch
        qint64 to;   // exclusive
        int offset;  // seconds ahead of UTC
    };

    QTimeZone m_zone;
    QList<Span> m_spans;
};
