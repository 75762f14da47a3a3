/*
 * Decides whether a failed request is tried again and how long to wait first. After a failed
 * attempt, run() asks isTransient(), takes the wait from nextDelay() and awaits pause() once its
 * permit is released. retryDelay() and retryAfter() get the time and the random number as
 * arguments, so their results can be worked out by hand; nextDelay() supplies the real ones.
 */
#include "services/SyncRequests.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorotimer.h>

Q_LOGGING_CATEGORY(lcSyncRequests, "verdalis.sync.requests", QtInfoMsg)

SyncRequests::SyncRequests(SyncRequestSettings settings)
    : m_settings(settings), m_inFlight(settings.maxRequestsInFlight) {}

bool SyncRequests::isTransient(const HttpError& error) {
    if (error.failure() != HttpError::Failure::Status) {
        return true;
    }
    switch (error.status()) {
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

std::optional<std::chrono::milliseconds> SyncRequests::retryAfter(const QByteArray& value,
                                                                  const QDateTime& now) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool isNumber = false;
    const qlonglong seconds = text.toLongLong(&isNumber);
    if (isNumber) {
        if (seconds < 0) {
            return std::nullopt;
        }
        // Limited to a day before the multiplication, so a huge number cannot overflow: 90000
        // becomes 86400 s, that is 86400000 ms.
        return std::chrono::milliseconds(std::min<qlonglong>(seconds, 24 * 3600) * 1000);
    }
    // The HTTP date form, "Wed, 21 Oct 2015 07:28:00 GMT".
    const QDateTime read =
        QLocale::c().toDateTime(QString::fromLatin1(text), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!read.isValid()) {
        return std::nullopt;
    }
    // The quoted GMT is matched as plain text and sets no zone, so the parts are taken again as
    // UTC; otherwise the wait would shift by the machine's offset. A date already past gives 0.
    const QDateTime at(read.date(), read.time(), Qt::UTC);
    return std::chrono::milliseconds(std::max<qint64>(0, now.msecsTo(at)));
}

std::chrono::milliseconds SyncRequests::retryDelay(const SyncRequestSettings& settings, int failedAttempts,
                                                   const HttpError& error, double uniform,
                                                   const QDateTime& now) {
    const qint64 cap = std::max(0, settings.backoffCapMs);
    if (error.failure() == HttpError::Failure::Status) {
        // A readable Retry-After replaces the backoff and its random part: 120 seconds under the
        // default cap waits 5000 ms.
        const std::optional<std::chrono::milliseconds> asked =
            retryAfter(headerValue(error.headers(), "Retry-After"), now);
        if (asked) {
            return std::chrono::milliseconds(std::min<qint64>(asked->count(), cap));
        }
    }
    // base * 2^(n - 1), without overflowing for a large n.
    const int doublings = std::clamp(failedAttempts - 1, 0, 30);
    // With the defaults the second failure gives 200 * 2 = 400 ms, so uniform 0.5 waits 200 ms;
    // the sixth would give 6400 and is held to 5000.
    const double ceiling = std::min<double>(double(cap), double(std::max(0, settings.backoffBaseMs)) *
                                                             std::ldexp(1.0, doublings));
    return std::chrono::milliseconds(qint64(std::floor(std::clamp(uniform, 0.0, 1.0) * ceiling)));
}

std::chrono::milliseconds SyncRequests::nextDelay(int failedAttempts, const HttpError& error) const {
    const std::chrono::milliseconds wait =
        retryDelay(m_settings, failedAttempts, error, QRandomGenerator::global()->generateDouble(),
                   QDateTime::currentDateTimeUtc());
    qCDebug(lcSyncRequests).noquote() << QStringLiteral("Attempt %1 failed (%2); the next in %3 ms")
                                             .arg(failedAttempts)
                                             .arg(error.message())
                                             .arg(wait.count());
    return wait;
}

QCoro::Task<void> SyncRequests::pause(std::chrono::milliseconds wait) {
    // Lives in the coroutine's frame, so it lasts through the suspension.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(wait);
    co_await timer;
}
