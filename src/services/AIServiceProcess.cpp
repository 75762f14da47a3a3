#include "services/AIServiceProcess.h"

#include "Controllers/MainController.h"
#include "platform/core/ApplicationEnd.h"
#include "platform/core/ChildProcessLifetime.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStringDecoder>
#include <memory>

namespace {
Q_LOGGING_CATEGORY(lcAIServiceProcess, "verdalis.aiservice.process")
}

AIServiceProcess& AIServiceProcess::of(MainController& controller) {
    if (auto* existing = controller.findChild<AIServiceProcess*>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new AIServiceProcess(&controller);
}

AIServiceProcess::AIServiceProcess(QObject* parent) : QObject(parent) {
    connect(&ApplicationEnd::instance(), &ApplicationEnd::ending, this, [this] { stop(); });
}

AIServiceProcess::~AIServiceProcess() {
    stop();
}

bool AIServiceProcess::isRunning() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 AIServiceProcess::processId() const {
    return isRunning() ? m_process->processId() : 0;
}

bool AIServiceProcess::start(const Launch& launch) {
    if (isRunning() || m_gaveUp || ApplicationEnd::instance().hasEnded()) {
        return false;
    }
    m_launch = launch;
    m_stopping = false;
    this->launch();
    return true;
}

void AIServiceProcess::launch() {
    auto* process = new QProcess(this);
    process->setProgram(m_launch.program);
    process->setArguments(m_launch.arguments);
    process->setWorkingDirectory(m_launch.folder);
    process->setProcessEnvironment(m_launch.environment);
    ChildProcessLifetime::prepare(*process);

    auto errorText = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
    connect(process, &QProcess::readyReadStandardOutput, process,
            [process] { process->readAllStandardOutput(); });
    connect(process, &QProcess::readyReadStandardError, this, [this, process, errorText] {
        Q_EMIT errorOutput(errorText->decode(process->readAllStandardError()));
    });
    connect(process, &QProcess::started, this, [this, process] {
        ChildProcessLifetime::adopt(*process);
        Q_EMIT started(process->processId());
    });
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
        handleExit(process, exitCode, status);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            process->deleteLater(); // no process runs; nothing is shown
            return;
        }
        if (error != QProcess::Crashed && !m_stopping) {
            Q_EMIT waitFailed();
        }
    });
    m_process = process;
    process->start();
}

void AIServiceProcess::handleExit(QProcess* process, int exitCode, QProcess::ExitStatus status) {
    process->deleteLater();
    if (process != m_process) {
        return;
    }
    Q_EMIT exited(exitCode);
    if (m_stopping) {
        return;
    }
    const bool restarting = m_restarts < m_restartLimit;
    const QString how = status == QProcess::CrashExit
                            ? QStringLiteral("The AI service crashed")
                            : QStringLiteral("The AI service exited with code %1").arg(exitCode);
    if (restarting) {
        ++m_restarts;
        qCInfo(lcAIServiceProcess).noquote() << QStringLiteral("%1; starting it again (restart %2 of %3)")
                                                    .arg(how)
                                                    .arg(m_restarts)
                                                    .arg(m_restartLimit);
    } else {
        m_gaveUp = true;
        qCInfo(lcAIServiceProcess).noquote() << QStringLiteral("%1; not starting it again").arg(how);
    }
    Q_EMIT exitedUnexpectedly(exitCode, restarting);
    if (restarting) {
        launch();
    }
}

void AIServiceProcess::stop(std::chrono::milliseconds grace) {
    m_stopping = true;
    if (m_process) {
        ChildProcessLifetime::stop(*m_process, grace);
    }
}
