/*
 * Runs one child process as a coroutine. QProcess signals fill a shared result while the process
 * lives, and whichever end comes first (finished, failed to start, or the object destroyed) fires
 * a one-shot notice that wakes the waiting coroutine. The handlers are connected before the start,
 * because an end can be reported inside start(). After the wait the process object is released, if
 * it still exists, and a copy of the result is returned.
 */
#include "services/SetupChildProcess.h"

#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace {

// Fires once, when the process has ended, failed to start or gone away.
class EndNotice : public QObject {
    Q_OBJECT
public:
    // More than one signal can report the same end, for example a finish and then the destruction
    // of the process object. The flag lets the first one through, so ended() is emitted once.
    void fire() {
        if (!m_fired) {
            m_fired = true;
            Q_EMIT ended();
        }
    }
    bool fired() const { return m_fired; }

Q_SIGNALS:
    void ended();

private:
    bool m_fired = false;
};

} // namespace

QCoro::Task<SetupChildResult> runSetupChild(QObject* owner, QString program, QStringList arguments,
                                            SetupOutput forwarded,
                                            std::function<void(const QString&)> onChunk) {
    // Shared between the coroutine and the handlers, each of which holds its own reference.
    auto result = std::make_shared<SetupChildResult>();
    EndNotice notice;
    // The owner may delete the process during the wait. The QPointer then turns null, which is why
    // it is tested again before the clean-up.
    QPointer<QProcess> process = new QProcess(owner);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Pipes may split a character; each stream keeps its own decoder state.
    auto outDecoder = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
    auto errDecoder = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
    // Calling an empty std::function throws, so without a callback nothing is forwarded and the
    // output is just collected.
    const bool forwardOut = forwarded != SetupOutput::None && onChunk;
    const bool forwardErr = forwarded == SetupOutput::Both && onChunk;

    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [=, p = process.data()] {
        const QByteArray chunk = p->readAllStandardOutput();
        result->standardOutput += chunk;
        if (forwardOut) {
            onChunk(outDecoder->decode(chunk));
        }
    });
    QObject::connect(process, &QProcess::readyReadStandardError, process, [=, p = process.data()] {
        const QByteArray chunk = p->readAllStandardError();
        result->standardError += chunk;
        if (forwardErr) {
            onChunk(errDecoder->decode(chunk));
        }
    });
    // The context object is the notice, a local of this coroutine, so these connections end with
    // it and the captured reference cannot outlive it. The result is filled in before fire(),
    // since firing may resume the coroutine that reads it.
    QObject::connect(process, &QProcess::finished, &notice,
                     [result, &notice, p = process.data()](int exitCode, QProcess::ExitStatus status) {
                         // Drains what is still buffered in the pipes, so the collected output is
                         // whole before the coroutine goes on.
                         result->standardOutput += p->readAllStandardOutput();
                         result->standardError += p->readAllStandardError();
                         // A crash counts as started too: started and crashed are then both true.
                         result->started = true;
                         result->exitCode = exitCode;
                         result->crashed = status == QProcess::CrashExit;
                         notice.fire();
                     });
    QObject::connect(process, &QProcess::errorOccurred, &notice,
                     [result, &notice, p = process.data()](QProcess::ProcessError error) {
                         // Other errors do not end the wait here; a crash, for instance, is
                         // followed by finished.
                         if (error == QProcess::FailedToStart) {
                             result->errorString = p->errorString();
                             notice.fire();
                         }
                     });
    // destroyed comes from the QObject destructor, when the QProcess part is already gone, so this
    // handler captures no process pointer. An end reported earlier keeps its result.
    QObject::connect(process, &QObject::destroyed, &notice, [result, &notice] {
        if (!notice.fired()) {
            result->started = false;
            result->errorString = QStringLiteral("the setup went away before the process ended");
            notice.fire();
        }
    });

    process->start();
    // A program that does not exist fails inside start(); the rest is reported through signals.
    if (!notice.fired() && process && process->state() == QProcess::NotRunning &&
        process->error() == QProcess::FailedToStart) {
        result->errorString = process->errorString();
        notice.fire();
    }
    // A signal emitted before the wait begins would never wake the coroutine, so the wait is
    // skipped when the notice has already fired.
    if (!notice.fired()) {
        co_await qCoro(&notice, &EndNotice::ended);
    }
    // The coroutine may be resumed from inside one of the process's own signals. Deleting the
    // object there would pull it from under the emitting code, so deletion is left to the event
    // loop.
    if (process) {
        process->disconnect();
        process->deleteLater();
    }
    co_return *result;
}

#include "SetupChildProcess.moc"
