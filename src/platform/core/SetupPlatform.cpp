/*
 * Answers the setup's questions about the system with Qt calls and /etc/os-release. Callers go
 * through instance(), which returns the object given to setInstance() or else a built-in default.
 * The questions are virtual, so a registered object can replace some answers and inherit the
 * others.
 */
#include "platform/core/SetupPlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {
// Not owned: whoever registers an object must keep it alive until another one or nullptr is set.
SetupPlatform* registered = nullptr;

// The unquoted value of one "KEY=value" line of os-release.
QString osReleaseValue(const QString& line, const QString& key) {
    // The "=" belongs to the match; without it "ID" would also match the line "ID_LIKE=debian".
    if (!line.startsWith(key + QLatin1Char('='))) {
        return {};
    }
    QString value = line.mid(key.size() + 1).trimmed();
    // Drops the first and last character, taking the closing quote for granted: "debian" in quotes
    // becomes plain debian.
    if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\'')))) {
        value = value.mid(1, value.size() - 2);
    }
    return value.toLower();
}
} // namespace

SetupPlatform::System SetupPlatform::system() const {
#if defined(Q_OS_WIN)
    return System::Windows;
#elif defined(Q_OS_MACOS)
    return System::MacOS;
#else
    return System::Other;
#endif
}

QString SetupPlatform::documentsFolder() const {
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString SetupPlatform::installerProgram() const {
    // Only the program's own directory: an installer found in the working directory or on the search
    // path would run with the program's (administrator) rights.
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() +
                                    QStringLiteral("/python-installer.exe"));
}

QStringList SetupPlatform::distributionIds() const {
    QFile file(QStringLiteral("/etc/os-release"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QStringList ids;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString id = osReleaseValue(line, QStringLiteral("ID"));
        if (!id.isEmpty()) {
            // Put in front, so the distribution's own id leads whatever the order of lines.
            // ID=ubuntu and ID_LIKE=debian give ubuntu, debian.
            ids.prepend(id);
        }
        const QString like = osReleaseValue(line, QStringLiteral("ID_LIKE"));
        if (!like.isEmpty()) {
            ids.append(like.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        }
    }
    return ids;
}

void SetupPlatform::exitApplication(int code) {
    // Tells the event loop to end and then returns, so the caller's code still runs on.
    QCoreApplication::exit(code);
}

SetupPlatform& SetupPlatform::instance() {
    static SetupPlatform systemPlatform;
    return registered != nullptr ? *registered : systemPlatform;
}

void SetupPlatform::setInstance(SetupPlatform* platform) {
    registered = platform;
}
