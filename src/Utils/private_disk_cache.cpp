#include "Utils/private_disk_cache.h"

#include "Utils/AppError.h"
#include "platform/core/PrivateFiles.h"

#include <QDirIterator>
#include <QLoggingCategory>
#include <QNetworkDiskCache>

Q_LOGGING_CATEGORY(lcDiskCache, "verdalis.diskcache")

void setPrivateCacheDirectory(QNetworkDiskCache& cache, const QString& folder) {
    if (folder.isEmpty()) {
        cache.setCacheDirectory(folder); // no cache: nothing is made
        return;
    }
    try {
        PrivateFiles::makeDirectory(folder);
        PrivateFiles::restrictToOwner(folder);
    } catch (const AppError& error) {
        qCWarning(lcDiskCache).noquote() << error.message();
    }
    cache.setCacheDirectory(folder);
    QDirIterator folders(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        const QString path = folders.next();
        try {
            PrivateFiles::restrictToOwner(path);
        } catch (const AppError& error) {
            qCWarning(lcDiskCache).noquote() << error.message();
        }
    }
}
