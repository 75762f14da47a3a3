#pragma once

#include <QLatin1String>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class LocalDbServices;

// Where the local AI service lives and answers. Both are Settings records, read at each use.
namespace AIServiceSettings {
// The folder the service runs in (its working directory); default: the service installed with the
// program, else the application's current directory.
inline constexpr QLatin1String folderKey{"aiServiceFolder"};
// The address of its health and diagnosis requests; default "http://127.0.0.1:5000/".
inline constexpr QLatin1String addressKey{"aiServiceAddress"};

// The largest frame an image may have to be sent to the service, in megapixels; default 250.
inline constexpr QLatin1String imageMaxMegapixelsKey{"imageMaxMegapixels"};
inline constexpr qint64 defaultImageMaxPixels = 250'000'000;

QUrl defaultAddress();

QCoro::Task<QString> folder(LocalDbServices& store);
QCoro::Task<QUrl> address(LocalDbServices& store);
// The setting in pixels; the default when it is not a positive number.
QCoro::Task<qint64> imageMaxPixels(LocalDbServices& store);
} // namespace AIServiceSettings
