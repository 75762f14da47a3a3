#pragma once

// The second device of the synchronisation tests (sync_device): a store of its own in a folder, run as a
// process of its own against the same peers.

#include <QByteArray>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUuid>

namespace sync_device {

// Runs one command against the device's store: its answer (the last line it writes). A command that fails
// fails the test with its error output and the report given, and answers an empty object.
inline QJsonObject run(const QString& device, const QStringList& arguments, const QString& report = {}) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VERDALIS_DATA_DIR"), device);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VERDALIS_BINARY_DIR "/tests/sync_device"), arguments);
    if (!program.waitForFinished(120'000) || program.exitStatus() != QProcess::NormalExit ||
        program.exitCode() != 0) {
        QString failure =
            QStringLiteral("sync_device %1 failed: %2")
                .arg(arguments.join(QLatin1Char(' ')), QString::fromUtf8(program.readAllStandardError()));
        if (!report.isEmpty()) {
            failure += QLatin1Char('\n') + report;
        }
        QTest::qFail(qPrintable(failure), __FILE__, __LINE__);
        return {};
    }
    const QList<QByteArray> lines = program.readAllStandardOutput().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object();
}

// A new device in a folder of its own under parent, signed in with the sign-in command's arguments.
inline QString create(const QDir& parent, const QStringList& signIn, const QString& report = {}) {
    const QString path =
        parent.filePath(QStringLiteral("device-") + QUuid::createUuid().toString(QUuid::Id128));
    QDir().mkpath(path);
    run(path, QStringList{QStringLiteral("sign-in")} + signIn, report);
    return path;
}

} // namespace sync_device
