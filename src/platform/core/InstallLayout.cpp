/*
 * Locates installed folders from the directory of the running program, checking the disk on each
 * call. serviceFolder() builds on shareFolder().
 */
#include "platform/core/InstallLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace InstallLayout {

QString shareFolder() {
    const QString fromProgram = QStringLiteral(VERDALIS_SHARE_FROM_PROGRAM);
    if (fromProgram.isEmpty()) {
        return {};
    }
    // cleanPath() resolves the "..": "../share/x" seen from "/usr/bin" gives "/usr/share/x".
    const QString folder =
        QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).filePath(fromProgram));
    return QFileInfo(folder).isDir() ? folder : QString();
}

QString serviceFolder() {
    // Order matters: a copy beside the program wins over the share folder's.
    QStringList places{QCoreApplication::applicationDirPath()};
    if (const QString share = shareFolder(); !share.isEmpty()) {
        places.append(share);
    }
    for (const QString& place : places) {
        const QDir service(QDir(place).filePath(QStringLiteral("ai-service")));
        // A folder without app.py does not count, and the search goes on.
        if (QFileInfo(service.filePath(QStringLiteral("app.py"))).isFile()) {
            return service.absolutePath();
        }
    }
    return {};
}

} // namespace InstallLayout
