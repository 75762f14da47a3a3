#pragma once

// Puts the fake interpreters and installer of this folder where the setup looks for them, and reads
// back what they were asked to do.

#include "platform/core/SetupPlatform.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QStringList>

namespace fake_python {

inline const QString peerDir = QStringLiteral(VERDALIS_PEERS_DIR "/fake_python");

// This machine's own Python, which runs the fakes; found before a test narrows PATH.
inline QString realPython() {
    static const QString found = [] {
        for (const QString& candidate :
             {QStringLiteral("/usr/bin/python3"), QStringLiteral("/bin/python3")}) {
            if (QFile::exists(candidate)) {
                return candidate;
            }
        }
        return QStandardPaths::findExecutable(QStringLiteral("python3"));
    }();
    return found;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Writes the peer script `peer` (fake_python.py or fake_installer.py) as an executable at `path`, with
// its configuration beside it.
inline bool install(const QString& path, const QJsonObject& config,
                    const QString& peer = QStringLiteral("fake_python.py")) {
    QFile source(peerDir + QLatin1Char('/') + peer);
    if (!source.open(QIODevice::ReadOnly) || !QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    const QByteArray script = "#!" + realPython().toUtf8() + '\n' + source.readAll();
    return writeFile(path, script) &&
           QFile::setPermissions(path,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) &&
           writeFile(path + QStringLiteral(".json"), QJsonDocument(config).toJson());
}

inline bool installInstaller(const QString& path, QJsonObject config) {
    config.insert(QStringLiteral("fakePython"), QString(peerDir + QStringLiteral("/fake_python.py")));
    return install(path, config, QStringLiteral("fake_installer.py"));
}

// The argument lists a fake was called with, in order (the installer logs each call once, an
// interpreter logs "start" and "end"; only the starts are returned).
inline QList<QStringList> calls(const QString& path) {
    QList<QStringList> result;
    QFile log(path + QStringLiteral(".log"));
    if (!log.open(QIODevice::ReadOnly)) {
        return result;
    }
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.isEmpty() || entry.value(QLatin1String("event")).toString() == QLatin1String("end")) {
            continue;
        }
        QStringList argv;
        for (const QJsonValue& value : entry.value(QLatin1String("argv")).toArray()) {
            argv.append(value.toString());
        }
        result.append(argv);
    }
    return result;
}

// True when no two calls of the fake overlapped: every start is followed by its end.
inline bool oneAtATime(const QString& path) {
    QFile log(path + QStringLiteral(".log"));
    if (!log.open(QIODevice::ReadOnly)) {
        return true;
    }
    bool open = false;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QString event = QJsonDocument::fromJson(line).object().value(QLatin1String("event")).toString();
        if (event == QLatin1String("start")) {
            if (open) {
                return false;
            }
            open = true;
        } else if (event == QLatin1String("end")) {
            open = false;
        }
    }
    return true;
}

// The system the setup believes it runs on, with the folders of the test.
class Platform : public SetupPlatform {
public:
    System systemValue = System::Other;
    QString documents;
    QString installer;
    QStringList distribution{QStringLiteral("debian")};
    QList<int> exitCodes;

    System system() const override { return systemValue; }
    QString documentsFolder() const override { return documents; }
    QString installerProgram() const override { return installer; }
    QStringList distributionIds() const override { return distribution; }
    void exitApplication(int code) override { exitCodes.append(code); }
};

} // namespace fake_python
