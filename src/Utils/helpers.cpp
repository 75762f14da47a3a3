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

const QString kDateTag = QStringLiteral("Image DateTime");
const QString kLatitudeTag = QStringLiteral("GPS GPSLatitude");
const QString kLatitudeRefTag = QStringLiteral("GPS GPSLatitudeRef");
const QString kLongitudeTag = QStringLiteral("GPS GPSLongitude");
const QString kLongitudeRefTag = QStringLiteral("GPS GPSLongitudeRef");

qint64 toInteger(const ExifNumber& number, const QString& tag) {
    if (!number.isRational) {
        return number.numerator;
    }
    if (number.denominator == 0) {
        throw AppError(AppError::Kind::Format, QStringLiteral("%1 has a zero denominator").arg(tag));
    }
    return number.numerator / number.denominator; // C++ integer division truncates toward zero
}

double toReal(const ExifNumber& number) {
    if (!number.isRational) {
        return static_cast<double>(number.numerator);
    }
    // Real division: 0/0 gives NaN, which the coordinate then carries.
    return static_cast<double>(number.numerator) / static_cast<double>(number.denominator);
}

struct Dms {
    qint64 degrees;
    qint64 minutes;
    double seconds;
};

Dms dmsOf(const ExifTagValue& tag, const QString& name) {
    if (tag.values.size() < 3) {
        throw AppError(AppError::Kind::Format, QStringLiteral("%1 has fewer than three values").arg(name));
    }
    return Dms{toInteger(tag.values[0], name), toInteger(tag.values[1], name), toReal(tag.values[2])};
}

double decimalDegrees(qint64 degrees, qint64 minutes, double seconds) {
    return static_cast<double>(degrees) + static_cast<double>(minutes) / 60.0 + seconds / 3600.0;
}

} // namespace

ImageDate dateFromExifTags(const ExifTagMap& tags) {
    ImageDate result;
    const auto it = tags.constFind(kDateTag);
    if (it != tags.cend()) {
        result.insert(QStringLiteral("date"), it->printable);
    }
    return result;
}

ImagePosition positionFromExifTags(const ExifTagMap& tags) {
    ImagePosition result;
    if (!tags.contains(kLatitudeTag) || !tags.contains(kLatitudeRefTag) || !tags.contains(kLongitudeTag) ||
        !tags.contains(kLongitudeRefTag)) {
        return result;
    }
    const Dms lat = dmsOf(tags.value(kLatitudeTag), kLatitudeTag);
    const Dms lon = dmsOf(tags.value(kLongitudeTag), kLongitudeTag);
    result.insert(QStringLiteral("lat"),
                  getLatitude(lat.degrees, lat.minutes, lat.seconds, tags.value(kLatitudeRefTag).printable));
    result.insert(QStringLiteral("long"), getLongitude(lon.degrees, lon.minutes, lon.seconds,
                                                       tags.value(kLongitudeRefTag).printable));
    return result;
}

namespace {

// A failure inside a pooled task travels back as a value: an exception stored in a QFuture does not
// reliably resume the awaiting coroutine on its own thread.
template <typename T> struct PooledResult {
    T value{};
    std::optional<AppError> error;
};

template <typename T, typename Work> QCoro::Task<T> runOnPool(Work work) {
    QFuture<PooledResult<T>> running = QtConcurrent::run([work]() -> PooledResult<T> {
        try {
            return PooledResult<T>{work(), std::nullopt};
        } catch (const AppError& error) {
            return PooledResult<T>{T{}, error};
        } catch (const std::exception& error) {
            return PooledResult<T>{T{},
                                   AppError(AppError::Kind::Format, QString::fromLocal8Bit(error.what()))};
        }
    });
    PooledResult<T> result = co_await running;
    if (result.error) {
        throw *result.error;
    }
    co_return result.value;
}

} // namespace

QCoro::Task<ImageDate> getDateOfImage(const QString& path) {
    return runOnPool<ImageDate>([path] { return dateFromExifTags(readExifTags(path)); });
}

QCoro::Task<ImagePosition> getCoordinatesOfImage(const QString& path) {
    return runOnPool<ImagePosition>([path] { return positionFromExifTags(readExifTags(path)); });
}

double getLatitude(qint64 degrees, qint64 minutes, double seconds, const QString& reference) {
    const double value = decimalDegrees(degrees, minutes, seconds);
    return reference == QLatin1String("S") ? -1 * value : value;
}

double getLongitude(qint64 degrees, qint64 minutes, double seconds, const QString& reference) {
    const double value = decimalDegrees(degrees, minutes, seconds);
    return reference == QLatin1String("W") ? -1 * value : value;
}

ConditionCounts getConditionCounts(const QJsonArray& conditions) {
    qint64 abiotic = 0;
    qint64 diseased = 0;
    qint64 pest = 0;
    for (const QJsonValue& condition : conditions) {
        if (!condition.isObject()) {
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
        for (auto it = total.begin(); it != total.end(); ++it) {
            it.value() += one.value(it.key(), 0);
        }
    }
    return total;
}
