/*
 * Carries file names between the system's bytes and QString without loss, and opens, classifies
 * and lists files by such names. decode() and encode() are the base: outside Windows the other
 * functions pass every name through them, so a path from filesIn() or ofLocalUrl() can go straight
 * to openRegularFile() or kindOf(). On Windows the names go through Qt's or the standard library's
 * wide strings instead.
 */
#include "platform/core/LocalFileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <system_error>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN
// The length of the valid UTF-8 sequence starting at `at`, or 0: no overlong forms, no surrogates,
// nothing above U+10FFFF (the rules of a strict decoder, as Python's).
int validSequenceAt(const QByteArray& bytes, qsizetype at) {
    const auto byte = [&bytes](qsizetype i) {
        return static_cast<uchar>(bytes.at(i));
    };
    const uchar lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    // The lead byte sets the length and narrows the range of the second byte; later bytes may be
    // 0x80 to 0xBF. After E0 the second byte starts at A0 (no overlong forms), after ED it ends at
    // 9F (no surrogates), after F0 it starts at 90, and after F4 it ends at 8F (nothing above
    // U+10FFFF).
    int length = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is invalid, and this also keeps the loop inside
    // the array.
    if (at + length > bytes.size()) {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        const uchar next = byte(at + i);
        const uchar from = i == 1 ? low : 0x80;
        const uchar to = i == 1 ? high : 0xBF;
        if (next < from || next > to) {
            return 0;
        }
    }
    return length;
}

// The range starts at DC80 since bytes below 0x80 are valid by themselves and never need escaping.
bool isEscapedByte(QChar unit) {
    return unit.unicode() >= 0xDC80 && unit.unicode() <= 0xDCFF;
}
#endif

} // namespace

namespace LocalFileName {

QString decode(const QByteArray& native) {
    const QString decoded = QFile::decodeName(native);
#ifdef Q_OS_WIN
    return decoded;
#else
    // The round trip is the test: when the same bytes come back, nothing was lost and the plain
    // form will do.
    if (QFile::encodeName(decoded) == native) {
        return decoded;
    }
    QString escaped;
    qsizetype at = 0;
    while (at < native.size()) {
        const int length = validSequenceAt(native, at);
        if (length == 0) {
            // Only one byte is escaped before trying again, so valid text after it survives. For
            // the bytes 63 61 66 E9, "caf" is kept and E9 becomes U+DCE9.
            escaped.append(QChar(0xDC00 + static_cast<uchar>(native.at(at))));
            ++at;
        } else {
            escaped.append(QString::fromUtf8(native.mid(at, length)));
            at += length;
        }
    }
    return escaped;
#endif
}

QByteArray encode(const QString& name) {
#ifdef Q_OS_WIN
    return QFile::encodeName(name);
#else
    // A low surrogate is an escaped byte only when no high one stands before it.
    const auto escapedAt = [&name](qsizetype i) {
        // U+1F480, for one, is the pair D83D DC80; its second half must not be taken for the byte
        // 0x80.
        return isEscapedByte(name.at(i)) && (i == 0 || !name.at(i - 1).isHighSurrogate());
    };
    bool escapes = false;
    for (qsizetype i = 0; i < name.size() && !escapes; ++i) {
        escapes = escapedAt(i);
    }
    if (!escapes) {
        return QFile::encodeName(name);
    }
    QByteArray native;
    // Start of the text not yet written. Each escape flushes the text before it as UTF-8 and then
    // adds its single byte, so U+DCE9 gives E9 back.
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (escapedAt(i)) {
            native.append(name.mid(start, i - start).toUtf8());
            native.append(static_cast<char>(name.at(i).unicode() - 0xDC00));
            start = i + 1;
        }
    }
    native.append(name.mid(start).toUtf8());
    return native;
#endif
}

// On failure `error` is set if given, and no descriptor is left open.
bool openRegularFile(QFile& file, const QString& path, QString* error) {
    const auto fail = [error](const QString& reason) {
        if (error) {
            *error = reason;
        }
        return false;
    };
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.isFile()) {
        return fail(info.exists() ? QStringLiteral("not a regular file") : QStringLiteral("no such file"));
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return fail(file.errorString());
    }
    return true;
#else
    // Non-blocking, so that a FIFO is refused rather than waited on.
    const int fd = ::open(encode(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat status {};
    // Asks the open descriptor rather than the path, so the answer holds for the file that will be
    // read even if the name is replaced meanwhile.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    // With AutoCloseHandle the QFile owns the descriptor once this succeeds; until then it has to
    // be closed here.
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
#endif
}

QString ofLocalUrl(const QUrl& url) {
#ifdef Q_OS_WIN
    return url.toLocalFile();
#else
    // A URL with a host does not name a plain local path, so Qt's own conversion handles it.
    if (!url.host().isEmpty()) {
        return url.toLocalFile();
    }
    // toLocalFile() would decode the bytes as UTF-8 and lose those that are not.
    return decode(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
#endif
}

Kind kindOf(const QString& path) {
    std::error_code error;
#ifdef Q_OS_WIN
    const std::filesystem::file_status status = std::filesystem::status(path.toStdWString(), error);
#else
    const std::filesystem::file_status status =
        std::filesystem::status(std::filesystem::path(encode(path).toStdString()), error);
#endif
    // The error code is not looked at, since the type already tells: a failed query gives `none`,
    // which counts as missing here. Devices, sockets and FIFOs fall to the default.
    switch (status.type()) {
    case std::filesystem::file_type::regular:
        return Kind::File;
    case std::filesystem::file_type::directory:
        return Kind::Folder;
    case std::filesystem::file_type::not_found:
    case std::filesystem::file_type::none:
        return Kind::Missing;
    default:
        return Kind::Other;
    }
}

std::optional<QStringList> filesIn(const QString& folder) {
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    std::error_code error;
#ifdef Q_OS_WIN
    std::filesystem::directory_iterator entries(std::filesystem::path(absolute.toStdWString()), error);
#else
    std::filesystem::directory_iterator entries(std::filesystem::path(encode(absolute).toStdString()), error);
#endif
    if (error) {
        return std::nullopt;
    }
    QStringList names;
    while (entries != std::filesystem::directory_iterator()) {
        // Separate from `error`, so an entry whose type cannot be read is left out without ending
        // the listing.
        std::error_code typeError;
        if (entries->is_regular_file(typeError)) {
#ifdef Q_OS_WIN
            names.append(QString::fromStdWString(entries->path().filename().wstring()));
#else
            names.append(decode(QByteArray::fromStdString(entries->path().filename().native())));
#endif
        }
        entries.increment(error);
        // A listing that breaks off halfway is a failure, not a shorter list. An empty folder
        // gives an empty list instead.
        if (error) {
            return std::nullopt;
        }
    }
    // Directory order is arbitrary. This compares code units, so "B" comes before "a" and "10"
    // before "9".
    std::sort(names.begin(), names.end());
    QStringList paths;
    for (const QString& name : names) {
        paths.append(QDir(absolute).filePath(name));
    }
    return paths;
}

} // namespace LocalFileName
