#pragma once

// A small tmpfs of the test's own, to fill up: mounted on a fresh folder, unmounted when it goes.
// Mounting takes root, or a user and mount namespace of the test's own: a test executable that
// uses it calls enterMountNamespaceWhereNeeded first thing in main, which runs it again under
// "unshare -Urm" where it is not root.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace support {

inline void enterMountNamespaceWhereNeeded(char** argv) {
    if (::geteuid() == 0 || std::getenv("VERDALIS_OWN_MOUNT_NAMESPACE")) {
        return;
    }
    ::setenv("VERDALIS_OWN_MOUNT_NAMESPACE", "1", 1);
    std::vector<char*> arguments{const_cast<char*>("unshare"), const_cast<char*>("-Urm"),
                                 const_cast<char*>("--")};
    for (char** argument = argv; *argument; ++argument) {
        arguments.push_back(*argument);
    }
    arguments.push_back(nullptr);
    ::execvp("unshare", arguments.data());
    // No unshare here: the tests that need a mount say so and skip.
}

class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes) {
        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=%1").arg(bytes), QStringLiteral("tmpfs"), m_folder.path()});
        if (!mount.waitForFinished(20000) || mount.exitStatus() != QProcess::NormalExit ||
            mount.exitCode() != 0) {
            m_error = QString::fromLocal8Bit(mount.readAll()).trimmed();
            if (m_error.isEmpty()) {
                m_error = mount.errorString();
            }
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk() {
        if (m_mounted) {
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder.path()});
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const { return m_mounted; }
    // Why it is not.
    QString error() const { return m_error; }
    QString path() const { return m_folder.path(); }
    qint64 bytesFree() const { return QStorageInfo(path()).bytesAvailable(); }

    // Takes all but `leave` bytes of the free space with a file of its own.
    bool fill(qint64 leave) {
        QFile filler(fillerPath());
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append)) {
            return false;
        }
        const QByteArray chunk(64 * 1024, '\x5a');
        while (bytesFree() > leave) {
            const qint64 size = std::min<qint64>(chunk.size(), bytesFree() - leave);
            if (filler.write(chunk.constData(), size) != size || !filler.flush()) {
                return false;
            }
        }
        return true;
    }
    bool freeUp() { return !QFile::exists(fillerPath()) || QFile::remove(fillerPath()); }

private:
    QString fillerPath() const { return QDir(path()).filePath(QStringLiteral(".filler")); }

    QTemporaryDir m_folder;
    bool m_mounted = false;
    QString m_error;
};

} // namespace support
