/*
 * Turns small secrets into bytes fit for storage and back, in one of two builds. On Windows both
 * directions go to the win32 helpers, and an error code in their result becomes an AppError.
 * Elsewhere protect() and unprotect() first get the key from userKey(), which finds the path with
 * keyFilePath(), loads or creates the file once per path and then serves the key from memory. The
 * output of protect() carries its own nonce, so unprotect() needs nothing but those bytes and the
 * same key.
 */
#include "platform/core/DataProtection.h"

#include "Utils/AppError.h"
#include "platform/core/PrivateFiles.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "platform/win32/user_protection.h"

namespace {

// Gives a view into the array, not a copy, so the array must outlive the span.
std::span<const unsigned char> bytesOf(const QByteArray& bytes) {
    return {reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size())};
}

QByteArray toByteArray(const std::vector<unsigned char>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

QByteArray DataProtection::protect(const QByteArray& plain) {
    const win32::ProtectionResult result = win32::protectForCurrentUser(bytesOf(plain));
    if (!result.ok()) {
        throw AppError(AppError::Kind::Protection,
                       QStringLiteral("The password could not be protected (error %1)").arg(result.error));
    }
    return toByteArray(result.bytes);
}

QByteArray DataProtection::unprotect(const QByteArray& protectedBytes) {
    const win32::ProtectionResult result = win32::unprotectForCurrentUser(bytesOf(protectedBytes));
    if (!result.ok()) {
        throw AppError(AppError::Kind::Protection,
                       QStringLiteral("The stored password could not be unprotected for this user (error %1)")
                           .arg(result.error));
    }
    return toByteArray(result.bytes);
}

// An empty path, as no key file is involved in this build.
QString DataProtection::keyFilePath() {
    return {};
}

#else

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

// Off by default: says when the key file is read or created.
Q_LOGGING_CATEGORY(lcProtection, "verdalis.protection", QtWarningMsg)

namespace {

[[noreturn]] void protectionError(const QString& message) {
    throw AppError(AppError::Kind::Protection, message);
}

// Reads errno, so it must run before another system call can overwrite it.
QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Returns exactly crypto_secretbox_KEYBYTES bytes or throws. Loose permissions are tightened or
// logged on the way, and neither outcome stops the read.
QByteArray readKey(const QString& path) {
    qCDebug(lcProtection) << "reading the key file" << path;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        protectionError(QStringLiteral("The key file %1 cannot be read: %2").arg(path, systemError()));
    }
    // Not refused: that would lock the user out of the stored password. Only its owner may read it.
    struct stat status {};
    // Works on the open descriptor, so the mode checked and changed belongs to the very file being
    // read. A mode of 0644 has group and other bits set and becomes 0600; 0600 passes untouched.
    if (::fstat(fd, &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        if (::fchmod(fd, S_IRUSR | S_IWUSR) == 0) {
            qCWarning(lcProtection).noquote()
                << "The key file" << path << "was open to other users; it is now readable by its owner only";
        } else {
            qCWarning(lcProtection).noquote()
                << "The key file" << path
                << "is open to other users and cannot be made private:" << systemError();
        }
    }
    // One byte more than a key, so that a file that is too long shows up: a 40-byte file fills all
    // 33 bytes and is refused, where a 32-byte buffer would have accepted its beginning.
    QByteArray key(crypto_secretbox_KEYBYTES + 1, '\0');
    const ssize_t got = ::read(fd, key.data(), size_t(key.size()));
    ::close(fd);
    if (got != crypto_secretbox_KEYBYTES) {
        protectionError(QStringLiteral("The key file %1 is damaged").arg(path));
    }
    key.truncate(crypto_secretbox_KEYBYTES);
    return key;
}

// Writes a fresh key beside the final name and links it into place, so that two processes
// starting together end up with the same key.
QByteArray createOrReadKey(const QString& path) {
    const QString directory = QFileInfo(path).absolutePath();
    try {
        PrivateFiles::makeDirectory(directory);
    } catch (const AppError& error) {
        // Changes the kind from Io to Protection, so that callers of this class meet a single kind
        // of failure.
        protectionError(error.message());
    }
    // The usual case after the first run. The file may still appear after this check, which the
    // link step below handles.
    if (QFileInfo::exists(path)) {
        return readKey(path);
    }
    qCDebug(lcProtection) << "creating the key file" << path;
    // The temporary file lies in the key's own folder because a hard link cannot cross file
    // systems. mkstemp() writes the chosen name over the X's, and the later link() and unlink()
    // use that name.
    QByteArray temporary = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(temporary.data()); // mode 0600
    if (fd < 0) {
        protectionError(QStringLiteral("The key file %1 cannot be created: %2").arg(path, systemError()));
    }
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    // The key is complete and flushed before it gets its final name, so another process never
    // reads half a key there. A short write counts as a failure.
    const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
                         ::write(fd, key.constData(), size_t(key.size())) == key.size() && ::fsync(fd) == 0;
    ::close(fd);
    // link() fails when the name is taken, whereas rename() would replace a key that another
    // process may already have used.
    const bool linked = written && ::link(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    // Saved at once, since unlink() may change errno.
    const int linkError = errno;
    ::unlink(temporary.constData());
    if (linked) {
        return key;
    }
    // Another process linked its key first. Its file wins and the key made here is dropped, so
    // both go on with the same one.
    if (written && linkError == EEXIST) {
        return readKey(path);
    }
    protectionError(QStringLiteral("The key file %1 cannot be written").arg(path));
}

// Returns the key for the current key file path. The lock covers the file work too, so two threads
// asking at once cannot both load or create it.
QByteArray userKey() {
    static std::mutex mutex;
    static QHash<QString, QByteArray> keys;
    std::lock_guard lock(mutex);
    // sodium_init() may be called again and gives 1 when it has already run, so only a negative
    // result is a failure.
    if (sodium_init() < 0) {
        protectionError(QStringLiteral("The protection library cannot start"));
    }
    const QString path = DataProtection::keyFilePath();
    // Cached by path, so a changed VERDALIS_KEY_DIR leads to its own key. When createOrReadKey()
    // throws nothing is stored, and the next call tries again.
    auto found = keys.find(path);
    if (found == keys.end()) {
        found = keys.insert(path, createOrReadKey(path));
    }
    return *found;
}

} // namespace

QString DataProtection::keyFilePath() {
    // Read on each call. A variable that is unset or empty falls back to the config location.
    QString directory = qEnvironmentVariable("VERDALIS_KEY_DIR");
    if (directory.isEmpty()) {
        directory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                    QStringLiteral("/verdalis_kernvista");
    }
    return QDir(directory).filePath(QStringLiteral("store.key"));
}

// Layout: nonce, then the boxed bytes (authentication tag and cipher text).
QByteArray DataProtection::protect(const QByteArray& plain) {
    const QByteArray key = userKey();
    // With a 24-byte nonce and a 16-byte tag, 10 plain bytes give 50 bytes out, and an empty
    // secret gives 40.
    QByteArray out(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // A fresh nonce for each call: repeating one under the same key would break the cipher's
    // secrecy. It is stored in the clear, which it may be.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()), quint64(plain.size()),
                          nonce, reinterpret_cast<const unsigned char*>(key.constData()));
    return out;
}

QByteArray DataProtection::unprotect(const QByteArray& protectedBytes) {
    const QByteArray key = userKey();
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Must come before the subtraction below, which would otherwise give a negative size. Exactly
    // 40 bytes pass and stand for an empty secret.
    if (protectedBytes.size() < overhead) {
        protectionError(QStringLiteral("The stored password is not in protected form"));
    }
    QByteArray plain(protectedBytes.size() - overhead, '\0');
    const auto* nonce = reinterpret_cast<const unsigned char*>(protectedBytes.constData());
    // The tag is checked before anything is decrypted, so a wrong key and altered bytes both end
    // here and cannot be told apart.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   quint64(protectedBytes.size() - crypto_secretbox_NONCEBYTES), nonce,
                                   reinterpret_cast<const unsigned char*>(key.constData())) != 0) {
        protectionError(QStringLiteral("The stored password could not be unprotected with this user's key"));
    }
    return plain;
}

#endif
