/*
 * Creates folders and files with owner-only modes and tightens existing ones. Creation is followed
 * by an explicit chmod, because the umask can remove bits from the mode passed to mkdir() or
 * open(). Something that already exists is accepted as it is by the two creating functions;
 * restrictToOwner() is the one that changes it. Failures to create or change go through ioError().
 */
#include "platform/core/PrivateFiles.h"

#include "Utils/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Outside Windows the message ends with the text of errno, so this has to follow the failed call
// closely.
[[noreturn]] void ioError(const QString& message) {
#ifdef Q_OS_WIN
    throw AppError(AppError::Kind::Io, message);
#else
    throw AppError(AppError::Kind::Io,
                   message + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
#endif
}

} // namespace

namespace PrivateFiles {

void makeDirectory(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(absolute).isDir()) {
        return;
    }
    // Parents first: with only /a present, /a/b/c makes /a/b and then /a/b/c. The root is its own
    // parent, which ends the recursion.
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute) {
        makeDirectory(parent);
    }
#ifdef Q_OS_WIN
    // A failed mkdir() is no error if the folder is there by now, made by someone else.
    if (!QDir().mkdir(absolute) && !QFileInfo(absolute).isDir()) {
        ioError(QStringLiteral("The folder %1 cannot be created").arg(absolute));
    }
#else
    const QByteArray native = QFile::encodeName(absolute);
    if (::mkdir(native.constData(), S_IRWXU) != 0) {
        if (errno == EEXIST && QFileInfo(absolute).isDir()) {
            return; // made meanwhile by another process, with its own mode
        }
        ioError(QStringLiteral("The folder %1 cannot be created").arg(absolute));
    }
    // The umask may have taken bits the owner needs.
    if (::chmod(native.constData(), S_IRWXU) != 0) {
        ioError(QStringLiteral("The folder %1 cannot be made private").arg(absolute));
    }
#endif
}

void createFile(const QString& path) {
#ifdef Q_OS_WIN
    QFile file(path);
    if (!file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !file.exists()) {
        ioError(QStringLiteral("The file %1 cannot be created").arg(path));
    }
#else
    // O_EXCL makes the existence test and the creation one step, so a file that another process
    // has just made is neither opened nor changed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        if (errno == EEXIST) {
            return;
        }
        ioError(QStringLiteral("The file %1 cannot be created").arg(path));
    }
    const bool restricted = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    if (!restricted) {
        ioError(QStringLiteral("The file %1 cannot be made private").arg(path));
    }
#endif
}

bool restrictToOwner(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return false;
#else
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    // A path that cannot be examined also gives false, without an exception.
    if (::stat(native.constData(), &status) != 0 || (status.st_mode & (S_IRWXG | S_IRWXO)) == 0) {
        return false;
    }
    // Clears the group and other bits and keeps the rest: 0644 becomes 0600 and 0750 becomes 0700.
    // The mask 07777 drops the file type bits that st_mode also holds.
    if (::chmod(native.constData(), status.st_mode & ~mode_t(S_IRWXG | S_IRWXO) & 07777) != 0) {
        ioError(QStringLiteral("%1 cannot be made private").arg(path));
    }
    return true;
#endif
}

} // namespace PrivateFiles
