/*
 * Finds the time a folder was created, or failing that the time its metadata last changed, and
 * gives it in UTC. Linux asks statx() directly; other systems go through QFileInfo.
 */
#include "platform/core/FolderBirth.h"

#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_LINUX)
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace FolderBirth {

#if defined(Q_OS_LINUX)
std::optional<QDateTime> of(const QString& folder) {
    struct statx info {};
    const QByteArray name = QFile::encodeName(folder);
    if (::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_CTIME, &info) != 0) {
        return std::nullopt;
    }
    // The call can succeed without filling every requested field; stx_mask tells which ones hold a
    // value.
    if (!(info.stx_mask & (STATX_BTIME | STATX_CTIME))) {
        return std::nullopt;
    }
    const statx_timestamp& time = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    // Whole milliseconds, the rest cut off: 5 s and 123456789 ns give 5123.
    return QDateTime::fromMSecsSinceEpoch(time.tv_sec * 1000 + time.tv_nsec / 1000000, Qt::UTC);
}
#else
// On Windows Qt's birth time is the creation time; elsewhere it is the birth time where there is one.
std::optional<QDateTime> of(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.exists()) {
        return std::nullopt;
    }
    const QDateTime born = info.birthTime();
    // An invalid birth time means the file system keeps none.
    const QDateTime time = born.isValid() ? born : info.metadataChangeTime();
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time.toUTC();
}
#endif

} // namespace FolderBirth
