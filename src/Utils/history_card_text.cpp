/*
 * Formats the texts of image cards, pin dialogs and history records. An EXIF date-time is split at
 * the blank, both halves go through threeNumbers, and the numbers must then form a real date and
 * time; a failure at any step gives "NA".
 */
#include "Utils/history_card_text.h"

#include "Utils/map_position.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QTime>
#include <optional>

namespace {

// Needs exactly three whole numbers: "2023:07:04" gives 2023, 7, 4, while "2023:07" and "2023:07:"
// give nothing.
std::optional<QList<int>> threeNumbers(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3) {
        return std::nullopt;
    }
    QList<int> numbers;
    for (const QString& part : parts) {
        bool ok = false;
        const int number = part.toInt(&ok, 10);
        if (!ok) {
            return std::nullopt;
        }
        numbers.append(number);
    }
    return numbers;
}

} // namespace

QString convertStringToDateTime(const QString& imageDate) {
    const QString notAvailable = QStringLiteral("NA");
    const QStringList dateAndTime = imageDate.split(QLatin1Char(' '));
    // Exactly one blank is accepted: two in a row make three parts, and an empty text makes one.
    if (dateAndTime.size() != 2) {
        return notAvailable;
    }
    const auto dateNumbers = threeNumbers(dateAndTime[0]);
    const auto timeNumbers = threeNumbers(dateAndTime[1]);
    if (!dateNumbers || !timeNumbers) {
        return notAvailable;
    }
    const QDate date((*dateNumbers)[0], (*dateNumbers)[1], (*dateNumbers)[2]);
    const QTime time((*timeNumbers)[0], (*timeNumbers)[1], (*timeNumbers)[2]);
    // Three numbers need not be a date: "2023:02:30" parses but is refused here, as is hour 24.
    if (!date.isValid() || !time.isValid()) {
        return notAvailable;
    }
    // A fixed locale keeps the month name English whatever the system's language.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString formattedDate = QStringLiteral("%1 %2 %3")
                                      .arg(english.monthName(date.month(), QLocale::LongFormat))
                                      .arg(date.day())
                                      .arg(date.year());
    // The time is reused as stored and keeps its leading zeros, while the day, printed from a
    // number, turns "04" into 4.
    return QStringLiteral("Image Date: ") + formattedDate + QLatin1Char(' ') + dateAndTime[1];
}

QString copiedCoordinatesText(double latitude, double longitude) {
    return QStringLiteral("lat: ") + fullPositionText(latitude) + QStringLiteral(", long: ") +
           fullPositionText(longitude);
}

QString pinCoordinatesText(double latitude, double longitude) {
    return QStringLiteral("Lat: ") + positionText(latitude) + QStringLiteral(", Long: ") +
           positionText(longitude);
}

QString historyTimestampText(const QDateTime& timestamp) {
    // An invalid timestamp gives an empty text.
    return timestamp.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
