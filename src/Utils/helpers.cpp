/*
 * Adds up condition counts and reads an image's date and position from its EXIF tags without
 * blocking the caller. The two readers pass a lambda to runOnPool, which runs it on the thread
 * pool, carries the value or the failure back in a PooledResult, and returns or rethrows it in the
 * awaiting coroutine. The counting functions are synchronous, and getTotalConditionCounts sums
 * maps of the shape that getConditionCounts builds.
 */
#include "Utils/helpers.h"

#include "Utils/AppError.h"

#include <QJsonObject>
#include <QtConcurrent>
#include <qcoro/qcorofuture.h>

qint64 getTotalCropStressFromHistory(const std::optional<QList<History>>& historyList) {
    qint64 total = 0;
    if (!historyList) {
        return total;
    }
    for (const History& history : *historyList) {
        total += history.totalConditionsCount;
    }
    return total;
}

namespace {

// A failure inside a pooled task travels back as a value: an exception stored in a QFuture does not
// reliably resume the awaiting coroutine on its own thread.
template <typename T> struct PooledResult {
    // Holds only a default T when error is set, so error must be looked at first.
    T value{};
    std::optional<AppError> error;
};

template <typename T, typename Work> QCoro::Task<T> runOnPool(Work work) {
    QFuture<PooledResult<T>> running = QtConcurrent::run([work]() -> PooledResult<T> {
        try {
            return PooledResult<T>{work(), std::nullopt};
        } catch (const AppError& error) {
            // An AppError crosses over unchanged and keeps its kind; another std::exception
            // becomes kind Format below.
            return PooledResult<T>{T{}, error};
        } catch (const std::exception& error) {
            return PooledResult<T>{T{},
                                   AppError(AppError::Kind::Format, QString::fromLocal8Bit(error.what()))};
        }
    });
    PooledResult<T> result = co_await running;
    if (result.error) {
        // Thrown again on the coroutine's side, so callers catch it around their co_await.
        throw *result.error;
    }
    co_return result.value;
}

} // namespace

QCoro::Task<ImageDate> getDateOfImage(const QString& path) {
    // The path is captured by value because the returned task can outlive the caller's string.
    return runOnPool<ImageDate>([path] { return dateFromExifTags(readExifTags(path)); });
}

QCoro::Task<ImagePosition> getCoordinatesOfImage(const QString& path) {
    return runOnPool<ImagePosition>([path] { return positionFromExifTags(readExifTags(path)); });
}

ConditionCounts getConditionCounts(const QJsonArray& conditions) {
    qint64 abiotic = 0;
    qint64 diseased = 0;
    qint64 pest = 0;
    for (const QJsonValue& condition : conditions) {
        if (!condition.isObject()) {
            // One bad element rejects the whole list; no partial counts are returned.
            throw AppError(AppError::Kind::Format, QStringLiteral("A condition is not an object"));
        }
        const QJsonValue name = condition.toObject().value(QLatin1String("name"));
        if (name == QLatin1String("abiotic")) {
            ++abiotic;
        } else if (name == QLatin1String("disease")) {
            ++diseased;
        } else if (name == QLatin1String("insect")) {
            ++pest;
        }
    }
    // A name other than the three still counts in the total: "abiotic", "insect" and "other" give
    // 3, 1, 0 and 1.
    return ConditionCounts{{QStringLiteral("conditionsCount"), conditions.size()},
                           {QStringLiteral("abioticCount"), abiotic},
                           {QStringLiteral("diseasedCount"), diseased},
                           {QStringLiteral("pestCount"), pest}};
}

ConditionCounts getTotalConditionCounts(const QList<ConditionCounts>& counts) {
    ConditionCounts total{{QStringLiteral("conditionsCount"), 0},
                          {QStringLiteral("abioticCount"), 0},
                          {QStringLiteral("diseasedCount"), 0},
                          {QStringLiteral("pestCount"), 0}};
    for (const ConditionCounts& one : counts) {
        // Walking the total's own keys fixes the result at four members: a key missing from one
        // map adds 0, and an extra key is ignored.
        for (auto it = total.begin(); it != total.end(); ++it) {
            it.value() += one.value(it.key(), 0);
        }
    }
    return total;
}
