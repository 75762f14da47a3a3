// The guard of the tests that talk to peers: a peer that ends after its start fails the one test
// function that needed it, with what the peer wrote, and the test functions after it still run.

#include "peers/ScriptPeerProcess.h"
#include "services/HttpClient.h"
#include "support/Await.h"
#include "support/Guarded.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <sys/types.h>

namespace {

const char childVariable[] = "VERDALIS_GUARDED_CHILD";

} // namespace

class TestGuarded : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aPeerThatEndsFailsOnlyTheTestThatNeedsIt() {
        if (qEnvironmentVariableIsSet(childVariable)) {
            QSKIP("the child run's own");
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("needsThePeerThatEnded"), QStringLiteral("comesAfter")});
        QVERIFY(child.waitForFinished(60'000));
        const QString output = QString::fromUtf8(child.readAll());
        // Its own failure, with the cause and the peer's report; not the program's end.
        QVERIFY2(output.contains(QStringLiteral("FAIL!  : TestGuarded::needsThePeerThatEnded()")),
                 qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("Unexpected failure: ")), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("http_echo.py has ended. Its output ends with:")),
                 qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("Caught unhandled exception")), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("PASS   : TestGuarded::comesAfter()")), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("Totals: 3 passed, 1 failed")), qPrintable(output));
        QCOMPARE(child.exitCode(), 1);
    }

    // The child run's: the peer ends after its start, then the test asks it for something.
    void needsThePeerThatEnded() {
        if (!qEnvironmentVariableIsSet(childVariable)) {
            QSKIP("run by aPeerThatEndsFailsOnlyTheTestThatNeedsIt");
        }
        ScriptPeerProcess peer(QStringLiteral("http_echo/http_echo.py"));
        QVERIFY(peer.isRunning());
        ::kill(pid_t(peer.processId()), SIGKILL);
        QTRY_VERIFY(!peer.endedReport().isEmpty());
        support::guarded(
            [&] {
                const HttpResponse answer = support::await(
                    HttpClient::send(HttpRequest(HttpRequest::Verb::Get, QUrl(peer.baseUrl()))));
                QCOMPARE(answer.status(), 200);
            },
            [&] { return peer.endedReport(); });
    }

    // The child run's: still run after the failure above.
    void comesAfter() {
        if (!qEnvironmentVariableIsSet(childVariable)) {
            QSKIP("run by aPeerThatEndsFailsOnlyTheTestThatNeedsIt");
        }
        ScriptPeerProcess peer(QStringLiteral("http_echo/http_echo.py"));
        QVERIFY(peer.isRunning());
        QVERIFY(peer.endedReport().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestGuarded)
#include "tst_guarded.moc"
