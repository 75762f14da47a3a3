#include "entities/LocalTimeOffsets.h"

#include <limits>

namespace {

// A store's records seldom span more zone changes than this; past it the spans start again.
constexpr qsizetype kMostSpans = 64;

} // namespace

LocalTimeOffsets::LocalTimeOffsets() : m_zone(QTimeZone::systemTimeZone()) {}

QDateTime LocalTimeOffsets::toLocal(qint64 msecsSinceEpoch) {
    for (const Span& span : std::as_const(m_spans)) {
        if (msecsSinceEpoch >= span.from && msecsSinceEpoch < span.to) {
            return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC, span.offset);
        }
    }
    // The C library's answer is the one local time means; the zone's transitions only bound it.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC).toLocalTime();
    if (!local.isValid()) {
        return local;
    }
    const int offset = local.offsetFromUtc();
    if (!m_zone.isValid()) {
        return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC, offset);
    }
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC);
    if (m_zone.offsetFromUtc(at) != offset) {
        // The two disagree (an unusual zone set-up): no span is kept, each instant is looked up.
        return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC, offset);
    }
    // previousTransition is strictly before its argument: a change at this very instant counts.
    const QTimeZone::OffsetData previous = m_zone.previousTransition(at.addMSecs(1));
    const QTimeZone::OffsetData next = m_zone.nextTransition(at);
    Span span{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), offset};
    if (previous.atUtc.isValid()) {
        span.from = previous.atUtc.toMSecsSinceEpoch();
    }
    if (next.atUtc.isValid()) {
        span.to = next.atUtc.toMSecsSinceEpoch();
    }
    if (span.from <= msecsSinceEpoch && msecsSinceEpoch < span.to) {
        if (m_spans.size() >= kMostSpans) {
            m_spans.clear();
        }
        m_spans.append(span);
    }
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC, offset);
}

QDateTime LocalTimeOffsets::toLocal(const QDateTime& dateTime) {
    if (!dateTime.isValid() || dateTime.timeSpec() == Qt::LocalTime) {
        return dateTime;
    }
    return toLocal(dateTime.toMSecsSinceEpoch());
}
