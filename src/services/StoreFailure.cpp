/*
 * Turns an exception from a store operation into one line for the user. A full disk is recognised
 * by its SQLite code and reported with the space left; other failures give their own message.
 */
#include "services/StoreFailure.h"

#include "services/DatabaseError.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <sqlite3.h>

namespace StoreFailure {

bool isDiskFull(const std::exception& error) {
    const auto* database = dynamic_cast<const DatabaseError*>(&error);
    // Extended codes keep the primary code in the low byte, so the mask also catches the finer
    // variants.
    return database && (database->code() & 0xff) == SQLITE_FULL;
}

qint64 freeMegabytes(const QString& folder) {
    // A store not created yet: its folder may be missing too.
    QString existing = QFileInfo(folder).absoluteFilePath();
    // Climbs until something exists: for /a/b/c with only /a present it tries /a/b, then /a. A
    // root is its own parent, which ends the loop.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).path();
        if (parent == existing) {
            break;
        }
        existing = parent;
    }
    const QStorageInfo disk(existing);
    // A negative figure for unknown space becomes 0, and the division rounds down: 1.9 MB is shown
    // as 1.
    return disk.isValid() ? std::max<qint64>(disk.bytesAvailable(), 0) / (1024 * 1024) : 0;
}

QString describe(const std::exception& error, const QString& folder) {
    if (isDiskFull(error)) {
        return QStringLiteral("The disk holding the local store is full (%1 MB free)")
            .arg(freeMegabytes(folder));
    }
    const auto* appError = dynamic_cast<const AppError*>(&error);
    const QString reason = appError ? appError->message() : QString::fromLocal8Bit(error.what());
    return QStringLiteral("The local store could not be written: %1").arg(reason);
}

} // namespace StoreFailure
