/*
 * Opens a file, makes sure it is a regular file within the size limit with an image header, and
 * then loads it in pieces. check and read both go through openAndRead, which has one
 * implementation on POSIX calls and one on Qt's file classes; a null target makes it stop after
 * the header. Size and content are tested twice, before and during or after the read, because the
 * file can change meanwhile. Every refusal leaves through refuse as an exception.
 */
#include "services/BoundedFileRead.h"

#include "Utils/AppError.h"
#include "services/ImageContent.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// 1,048,576 bytes: both the largest single read and the divisor that turns bytes into MiB.
constexpr qint64 kPiece = qint64(1) << 20;

[[noreturn]] void refuse(const QString& path, const QString& reason) {
    throw AppError(AppError::Kind::Io,
                   QStringLiteral("Cannot read the annotated image %1: %2").arg(path, reason));
}

// Rounds to one decimal, so 1,572,864 bytes become "1.5". A file a single byte over the limit
// therefore shows the same figure as the limit.
QString mebibytes(qint64 bytes) {
    return QString::number(double(bytes) / double(kPiece), 'f', 1);
}

void checkSize(const QString& path, qint64 size, qint64 maxBytes) {
    // A file of exactly maxBytes is accepted.
    if (size > maxBytes) {
        refuse(path, QStringLiteral("%1 MiB is more than the limit of %2 MiB")
                         .arg(mebibytes(size), mebibytes(maxBytes)));
    }
}

void checkImage(const QString& path, QIODevice& device) {
    const QString problem = ImageContent::problemOf(device);
    if (!problem.isEmpty()) {
        refuse(path, problem);
    }
}

// What is kept is what was read: the file may have changed since its header was looked at.
void checkImageBytes(const QString& path, const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    checkImage(path, buffer);
}

#ifdef Q_OS_UNIX
// Must be called before anything else can change errno. In the calls below it is evaluated while
// the refusal is being built, so before Closer runs close().
QString lastError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Opens without blocking, so that a FIFO without a writer cannot hold the open, and takes the type from
// the open file itself rather than from its name, which could change in between. With `into`, reads it.
void openAndRead(const QString& path, qint64 maxBytes, QDeadlineTimer deadline, QByteArray* into) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        refuse(path, lastError());
    }
    // Closes the descriptor on each way out, including the exceptions thrown by refuse.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        refuse(path, lastError());
    }
    if (!S_ISREG(info.st_mode)) {
        refuse(path, QStringLiteral("not a regular file"));
    }
    checkSize(path, info.st_size, maxBytes);
    // The header first: a file that is no image is never read whole.
    {
        QFile header;
        // DontCloseHandle leaves the descriptor to Closer; otherwise this QFile would close it at
        // the end of the block, before the read below.
        if (!header.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            refuse(path, header.errorString());
        }
        checkImage(path, header);
    }
    if (into == nullptr) {
        return;
    }
    // The header check read through the same descriptor and moved its offset. Without the rewind
    // the bytes would start somewhere inside the file.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        refuse(path, lastError());
    }
    // One byte more than the limit tells a file that grew past it since fstat.
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    while (true) {
        // Looked at between pieces, so a read already under way is not interrupted.
        if (deadline.hasExpired()) {
            refuse(path, QStringLiteral("not read within the time limit"));
        }
        // Never below 1, since checkSize has refused anything above maxBytes. A result of 0 from
        // read() thus means the end of the file. With a limit of 2.5 MiB and a file of that size,
        // the loop asks for 1 MiB, 1 MiB, 0.5 MiB plus one byte, and then for one byte, which
        // yields 0.
        const qint64 room = maxBytes + 1 - bytes.size();
        const qint64 want = std::min(kPiece, room);
        const qsizetype before = bytes.size();
        bytes.resize(before + qsizetype(want));
        const ssize_t got = ::read(fd, bytes.data() + before, size_t(want));
        if (got < 0) {
            // A signal interrupted the read before any data came: undo the growth and try again,
            // passing the deadline check once more.
            if (errno == EINTR) {
                bytes.resize(before);
                continue;
            }
            refuse(path, lastError());
        }
        // read() may deliver less than was asked for; the unused tail is cut off so that the next
        // piece follows directly.
        bytes.resize(before + qsizetype(got));
        if (got == 0) {
            break;
        }
        checkSize(path, bytes.size(), maxBytes);
    }
    // Comes before the assignment, so a refused file leaves the caller's array untouched.
    checkImageBytes(path, bytes);
    *into = std::move(bytes);
}
#else
void openAndRead(const QString& path, qint64 maxBytes, QDeadlineTimer deadline, QByteArray* into) {
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink()) {
        refuse(path, QStringLiteral("not a regular file"));
    }
    checkSize(path, info.size(), maxBytes);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(path, file.errorString());
    }
    checkImage(path, file);
    if (into == nullptr) {
        return;
    }
    if (!file.seek(0)) {
        refuse(path, file.errorString());
    }
    QByteArray bytes;
    while (!file.atEnd()) {
        if (deadline.hasExpired()) {
            refuse(path, QStringLiteral("not read within the time limit"));
        }
        // As above, at most one byte beyond the limit is requested, which is enough for checkSize
        // to notice a file that has grown.
        bytes += file.read(std::min(kPiece, maxBytes + 1 - bytes.size()));
        checkSize(path, bytes.size(), maxBytes);
        // read() returns an empty array on failure as well, so the error state has to be asked for
        // separately.
        if (file.error() != QFile::NoError) {
            refuse(path, file.errorString());
        }
    }
    checkImageBytes(path, bytes);
    *into = std::move(bytes);
}
#endif

} // namespace

namespace BoundedFileRead {

void check(const QString& path, qint64 maxBytes) {
    // The deadline matters only in the read loop, which a null target never reaches.
    openAndRead(path, maxBytes, QDeadlineTimer(QDeadlineTimer::Forever), nullptr);
}

QByteArray read(const QString& path, qint64 maxBytes, QDeadlineTimer deadline) {
    QByteArray bytes;
    openAndRead(path, maxBytes, deadline, &bytes);
    return bytes;
}

} // namespace BoundedFileRead
