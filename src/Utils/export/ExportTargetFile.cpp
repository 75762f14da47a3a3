#include "Utils/export/ExportTargetFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The longest file name most file systems take, in bytes.
constexpr qsizetype kLongestName = 255;

#ifndef Q_OS_WIN
QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A leftover is removed only when no export holds it: a killed one's lock went with it. The caller
// holds the folder's lock, so no export creates a temporary meanwhile. False: an export holds it.
bool removeLeftover(int folder, const QByteArray& name) {
    const int descriptor = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return true;
    }
    struct stat status {};
    bool free = true;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
        if (free) {
            ::unlinkat(folder, name.constData(), 0);
        }
    }
    ::close(descriptor);
    return free;
}
#endif

} // namespace

ExportTargetFile::ExportTargetFile(const QString& path)
    : m_path(path)
#ifdef Q_OS_WIN
      ,
      m_file(path)
#endif
{
}

QString ExportTargetFile::temporaryName(const QString& fileName) {
    const QString name = QLatin1Char('.') + fileName + kTemporarySuffix;
    if (name.toUtf8().size() <= kLongestName) {
        return name;
    }
    // Still one fixed name per target, and still one the clean-up knows.
    return QLatin1Char('.') +
           QString::fromLatin1(
               QCryptographicHash::hash(fileName.toUtf8(), QCryptographicHash::Sha1).toHex()) +
           kTemporarySuffix;
}

#ifdef Q_OS_WIN

ExportTargetFile::~ExportTargetFile() = default;

bool ExportTargetFile::open() {
    if (!m_file.open(QIODevice::WriteOnly)) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

QIODevice* ExportTargetFile::device() {
    return &m_file;
}

bool ExportTargetFile::commit() {
    if (!m_file.commit()) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

#else

ExportTargetFile::~ExportTargetFile() {
    discard();
}

bool ExportTargetFile::open() {
    QFileInfo target(m_path);
    if (target.isSymLink() && !target.canonicalFilePath().isEmpty()) {
        target = QFileInfo(target.canonicalFilePath());
    }
    const QString folderPath = target.absolutePath();
    m_finalName = QFile::encodeName(target.fileName());
    m_temporaryName = QFile::encodeName(temporaryName(target.fileName()));

    m_folder = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) {
        m_error = systemError();
        return false;
    }
    // Held while leftovers go and the temporary is made, so two exports never take one another's.
    if (::flock(m_folder, LOCK_EX) != 0) {
        m_error = systemError();
        return false;
    }
    const QStringList leftovers =
        QDir(folderPath)
            .entryList({QLatin1Char('*') + kTemporarySuffix}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& leftover : leftovers) {
        const QByteArray name = QFile::encodeName(leftover);
        if (name.startsWith('.') && !removeLeftover(m_folder, name) && name == m_temporaryName) {
            ::flock(m_folder, LOCK_UN);
            m_error = QStringLiteral("another export to this file is under way");
            return false;
        }
    }
    m_descriptor = ::openat(m_folder, m_temporaryName.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const bool made = m_descriptor >= 0 && ::flock(m_descriptor, LOCK_EX | LOCK_NB) == 0;
    const QString failure = made ? QString() : systemError();
    ::flock(m_folder, LOCK_UN);
    if (!made) {
        if (m_descriptor >= 0) {
            discard();
        }
        m_error = failure;
        return false;
    }
    // The replacement keeps the permissions of the file it replaces.
    struct stat existing {};
    if (::fstatat(m_folder, m_finalName.constData(), &existing, 0) == 0) {
        ::fchmod(m_descriptor, existing.st_mode & 07777);
    }
    if (!m_file.open(m_descriptor, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
        m_error = m_file.errorString();
        discard();
        return false;
    }
    return true;
}

QIODevice* ExportTargetFile::device() {
    return &m_file;
}

bool ExportTargetFile::commit() {
    if (m_descriptor < 0) {
        m_error = QStringLiteral("the file is not open");
        return false;
    }
    const bool flushed = m_file.flush() && m_file.error() == QFileDevice::NoError;
    if (!flushed) {
        m_error = m_file.errorString();
        discard();
        return false;
    }
    m_file.close();
    // On disk before it takes the target's name, so a power cut never leaves an empty target.
    if (::fsync(m_descriptor) != 0 ||
        ::renameat(m_folder, m_temporaryName.constData(), m_folder, m_finalName.constData()) != 0) {
        m_error = systemError();
        discard();
        return false;
    }
    m_committed = true;
    ::fsync(m_folder);
    discard();
    return true;
}

void ExportTargetFile::discard() {
    if (m_file.isOpen()) {
        m_file.close();
    }
    if (m_descriptor >= 0) {
        // Still locked by us, so the name is still ours.
        if (!m_committed) {
            ::unlinkat(m_folder, m_temporaryName.constData(), 0);
        }
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (m_folder >= 0) {
        ::close(m_folder);
        m_folder = -1;
    }
}

#endif
