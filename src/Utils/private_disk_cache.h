#pragma once

#include <QString>

class QNetworkDiskCache;

// Points the disk cache at the folder, made only its owner's first (0700): the cache makes its own
// folders inside with the process's umask, so those are restricted too, and so is a folder an earlier
// version left open. A folder that cannot be made or restricted is said on the console; the cache then
// works as it can.
void setPrivateCacheDirectory(QNetworkDiskCache& cache, const QString& folder);
