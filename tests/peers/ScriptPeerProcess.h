#pragma once

// Runs one of the Python peers of tests/peers that bind a free port and print it on their first line.

#include "peers/DiesWithTest.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

class ScriptPeerProcess {
public:
    // script: relative to tests/peers; arguments follow it.
    explicit ScriptPeerProcess(const QString& script, const QStringList& arguments = {}) {
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
                                   ? QStringLiteral("/usr/bin/python3")
                                   : QStringLiteral("python3");
        m_process.setProgram(python);
        m_process.setArguments(QStringList{QStringLiteral(VERDALIS_PEERS_DIR "/") + script} + arguments);
        m_process.setChildProcessModifier(dieWithTest);
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            return;
        }
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(10000);
        }
        m_port = m_process.readLine().trimmed().toInt();
    }

    ~ScriptPeerProcess() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    ScriptPeerProcess(const ScriptPeerProcess&) = delete;
    ScriptPeerProcess& operator=(const ScriptPeerProcess&) = delete;

    bool isRunning() const { return m_port > 0; }
    qint64 processId() const { return m_process.processId(); }
    // Empty while it runs; once it has ended after its start, that and its output's end.
    QString endedReport() {
        if (m_port <= 0 || m_process.state() == QProcess::Running) {
            return QString();
        }
        return QStringLiteral("The peer %1 has ended. Its output ends with:\n%2")
            .arg(m_process.arguments().value(0),
                 QString::fromUtf8(m_process.readAllStandardOutput() + m_process.readAllStandardError())
                     .right(4000));
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    QProcess m_process;
    int m_port = 0;
};
