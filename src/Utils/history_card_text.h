#pragma once

#include <QDateTime>
#include <QString>

// The date line of an image card from the stored EXIF date-time text ("YYYY:MM:DD HH:MM:SS"):
// "Image Date: July 4 2023 15:05:09". Anything else, "" and "NA" included, gives "NA".
QString convertStringToDateTime(const QString& imageDate);

// What "Copy" puts on the clipboard for an image's position.
QString copiedCoordinatesText(double latitude, double longitude);

// The text of a pin's dialog for the selected position.
QString pinCoordinatesText(double latitude, double longitude);

// A record timestamp as YYYY-MM-DD HH:MM:SS in local time.
QString historyTimestampText(const QDateTime& timestamp);
