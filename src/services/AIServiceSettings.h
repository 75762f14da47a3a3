#pragma once

#include <QLatin1String>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

class LocalDbServices;

// Where the local AI service lives and answers. Both are Settings records, read at each use.
namespace AIServiceSettings {
// The folder the service runs in (its working directory); default: the application's current directory.
inline constexpr QLatin1String folderKey{"aiServiceFolder"};
// The address of its health and diagnosis requests; default "http://127.0.0.1:5000/".
inline constexpr QLatin1String addressKey{"aiServiceAddress"};

QUrl defaultAddress();

QCoro::Task<QString> folder(LocalDbServices& store);
QCoro::Task<QUrl> address(LocalDbServices& store);
} // namespace AIServiceSettings
