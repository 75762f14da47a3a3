/*
 * Runs requests through SyncRequests against local HTTP and S3 peers and checks retries, waits,
 * the limit on requests in flight and the return of permits. A test hands run a callable that
 * starts one attempt; it is called again for each retry, and an attempt needs a permit from the
 * semaphore. The outcome is then compared with the counts kept by SyncRequests, by small counting
 * coroutines and by the peers themselves. initTestCase must come first, as it sets the
 * environment, points the storage services at the local peer and saves the user whose token
 * appears in the upload keys. Settings, delays and permits are also tested directly.
 */
#include "Utils/AsyncSemaphore.h"
#include "peers/ScriptPeerProcess.h"
#include "peers/s3/S3PeerProcess.h"
#include "services/DOSpacesServices.h"
#include "services/HttpClient.h"
#include "services/HttpError.h"
#include "services/LocalDbServices.h"
#include "services/S3Client.h"
#include "services/SyncRequests.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTcpServer>
#include <QTest>
#include <QThreadPool>
#include <coroutine>
#include <vector>

using namespace std::chrono_literals;
using support::await;

namespace {

// Quick retries, so that the tests do not wait on the backoff.
SyncRequestSettings quickSettings(int inFlight = 8) {
    SyncRequestSettings settings;
    settings.maxRequestsInFlight = inFlight;
    // With the default of three attempts there are at most two waits, drawn from below 10 ms and
    // then below 20 ms.
    settings.backoffBaseMs = 10;
    // Above the one second that some answers ask for in Retry-After, so that such a wait is kept
    // whole and not cut short.
    settings.backoffCapMs = 1500;
    return settings;
}

// 60,004 bytes that depend on the seed alone, so a download can be compared with a second call.
// The length is passed along because the leading bytes are not meant as text.
QByteArray imageBytes(int seed) {
    QByteArray bytes("\xFF\xD8\xFF\xE0", 4);
    for (int i = 0; i < 60'000; ++i) {
        bytes.append(char(seed * 7 + i * 13));
    }
    return bytes;
}

// The answer's "attempt" of the echo peer.
int echoedAttempt(const QByteArray& body) {
    // A body that is not JSON or lacks the field gives 0, which matches no expected count, as
    // these start at 1.
    return QJsonDocument::fromJson(body).object().value(QLatin1String("attempt")).toInt();
}

// A port nobody listens on.
quint16 closedPort() {
    QTcpServer probe;
    // Port 0 lets the system choose a free one. The probe closes when the function returns, and a
    // connection to that port is then refused.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Counts the attempts under way at once, and the order they began in.
struct Attempts {
    int now = 0;
    // The highest value that now has reached.
    int most = 0;
    QList<int> started;
};

// A coroutine outlives the call that starts it, so key and path are taken by value and kept in its
// frame. The client and attempts are plain pointers, and the caller must keep both alive until the
// task ends.
QCoro::Task<QByteArray> countedUpload(const S3Client* client, QString key, QString path, int number,
                                      Attempts* attempts) {
    // Runs within the call itself, before the first suspension, so the list shows the order in
    // which the attempts were started.
    attempts->started.append(number);
    // Counts this attempt before comparing: with two under way and most at 2, now becomes 3 and so
    // does most.
    attempts->most = std::max(attempts->most, ++attempts->now);
    QCoro::Task<QByteArray> putting = client->putObject(key, path, "image/jpeg", {});
    try {
        QByteArray etag = co_await std::move(putting);
        --attempts->now;
        co_return etag;
    } catch (...) {
        // A failed attempt has to be counted down too, or later ones would seem to overlap with
        // it. The rethrow lets run see the error and decide on a retry.
        --attempts->now;
        throw;
    }
}

// The list must live as long as the request may still be retried, since each attempt appends to
// it.
QCoro::Task<HttpResponse> countedGet(QString url, QString name, QStringList* started) {
    started->append(name);
    QCoro::Task<HttpResponse> sending = HttpClient::send(HttpRequest(HttpRequest::Verb::Get, QUrl(url)));
    co_return co_await std::move(sending);
}

// A coroutine frame the test destroys itself, as a caller's frame may be.
struct OwnedFrame {
    // The language looks for this name to learn how the coroutine starts, ends and hands out its
    // handle.
    struct promise_type {
        OwnedFrame get_return_object() {
            return OwnedFrame{std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        // The body runs at once, up to its own suspension, so the caller gets back a frame that is
        // already holding its argument.
        std::suspend_never initial_suspend() noexcept { return {}; }
        // A frame that suspends at its end is not freed by itself, which leaves destroying it to
        // the owner in each case.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    // The struct has no destructor that frees the frame: whoever holds the handle calls destroy()
    // on it, once.
    std::coroutine_handle<promise_type> handle;
};

// The permit is a parameter by value and so lives in the frame. The test never resumes the frame
// but destroys it at the suspension, so the permit comes back through its destructor and not
// through the release below.
OwnedFrame holdUntilDestroyed(AsyncPermit permit) {
    co_await std::suspend_always{};
    permit.release();
}

} // namespace

class TestSyncRequests : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_data;
    // Becomes TMPDIR, apart from the data, so that the upload test can look for files left behind.
    std::unique_ptr<QTemporaryDir> m_temporary;
    // Created in initTestCase, once the environment is set; the echo peer below is constructed
    // together with the class.
    std::unique_ptr<S3PeerProcess> m_s3;
    ScriptPeerProcess m_echo{QStringLiteral("http_echo/http_echo.py")};
    const QString m_token = QStringLiteral("syncUserToken0001");
    // Counts up through all tests, giving each settings row its own file and each upload row its
    // own key prefix.
    int m_nextHistoryId = 100;
    // These three outlive backoffHoldsNoPermit, whose first request is still pending when it
    // returns. The run is declared after the requests it belongs to and is therefore destroyed
    // before them.
    std::unique_ptr<SyncRequests> m_waitingRequests;
    std::optional<QCoro::Task<HttpResponse>> m_waitingRun;
    QStringList m_waitingStarted;

    QString echo(const QString& query) const { return m_echo.baseUrl() + QStringLiteral("/item?") + query; }

private Q_SLOTS:
    void initTestCase() {
        m_data = support::freshDirectory();
        m_temporary = support::freshDirectory();
        // Set before anything here opens the database or asks for the temporary directory.
        qputenv("VERDALIS_DATA_DIR", m_data->path().toUtf8());
        qputenv("TMPDIR", m_temporary->path().toUtf8());
        // No settings file of the machine's user.
        qputenv("VERDALIS_SETTINGS_FILE", m_data->filePath(QStringLiteral("none.ini")).toUtf8());
        QVERIFY(m_echo.isRunning());
        m_s3 = std::make_unique<S3PeerProcess>();
        QVERIFY2(m_s3->isRunning(), qPrintable(m_s3->failure()));
        // From here on uploads and listings go to the local peer.
        DOSpacesServices::useSettings(m_s3->clientSettings());
        LocalDbServices db;
        // Uploads take the token from this record: uploadThroughFaults expects it in the path of
        // its keys.
        await(db.saveUser(User{std::nullopt, QStringLiteral("Kofi"), QStringLiteral("kofi@example.com"),
                               QStringLiteral("secret1"), m_token}));
    }

    void settingsFromFileAndEnvironment_data() {
        QTest::addColumn<QByteArray>("file");         // the settings file's text
        QTest::addColumn<QStringList>("environment"); // NAME=VALUE
        QTest::addColumn<QList<int>>("expected");     // in flight, attempts, base, cap
        // The second section shows that keys of another group do not disturb the sync values.
        const QByteArray file = "[sync]\nmaxRequestsInFlight=4\nmaxAttempts=5\nbackoffBaseMs=50\n"
                                "backoffCapMs=900\n[spaces]\nregion=ams3\n";
        QTest::newRow("defaults") << QByteArray() << QStringList() << QList<int>{8, 3, 200, 5000};
        QTest::newRow("file") << file << QStringList() << QList<int>{4, 5, 50, 900};
        QTest::newRow("environment wins") << file
                                          << QStringList{QStringLiteral("VERDALIS_SYNC_MAX_REQUESTS=2"),
                                                         QStringLiteral("VERDALIS_SYNC_MAX_ATTEMPTS=1"),
                                                         QStringLiteral("VERDALIS_SYNC_BACKOFF_BASE_MS=0"),
                                                         QStringLiteral("VERDALIS_SYNC_BACKOFF_CAP_MS=30000")}
                                          << QList<int>{2, 1, 0, 30000};
        // Each value fails in its own way: zero requests in flight, a word, a negative base and a
        // fraction. Zero by itself is not the trouble, as the row above accepts it for the backoff
        // base.
        QTest::newRow("values out of range or not numbers keep the default")
            << QByteArray("[sync]\nmaxRequestsInFlight=0\nmaxAttempts=three\nbackoffBaseMs=-5\n")
            << QStringList{QStringLiteral("VERDALIS_SYNC_BACKOFF_CAP_MS=1.5")} << QList<int>{8, 3, 200, 5000};
    }
    void settingsFromFileAndEnvironment() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, environment);
        QFETCH(QList<int>, expected);
        const QString path = m_data->filePath(QStringLiteral("settings-%1.ini").arg(m_nextHistoryId++));
        QFile settingsFile(path);
        QVERIFY(settingsFile.open(QIODevice::WriteOnly));
        settingsFile.write(file);
        // Closing writes out the buffered text, which load would otherwise not find.
        settingsFile.close();
        const QByteArray previousFile = qgetenv("VERDALIS_SETTINGS_FILE");
        qputenv("VERDALIS_SETTINGS_FILE", path.toUtf8());
        for (const QString& entry : environment) {
            // Split at the first equals sign, so a value may contain more of them: "A=b=c" gives
            // the name A and the value "b=c".
            qputenv(entry.section(QLatin1Char('='), 0, 0).toLatin1().constData(),
                    entry.section(QLatin1Char('='), 1).toUtf8());
        }
        const SyncRequestSettings settings = SyncRequestSettings::load();
        // The environment is put back before the comparison, because a failing QCOMPARE leaves the
        // function at once and would pass these values on to the next row.
        for (const QString& entry : environment) {
            qunsetenv(entry.section(QLatin1Char('='), 0, 0).toLatin1().constData());
        }
        qputenv("VERDALIS_SETTINGS_FILE", previousFile);
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE((QList<int>{settings.maxRequestsInFlight, settings.maxAttempts, settings.backoffBaseMs,
                             settings.backoffCapMs}),
                 expected);
    }

    // Full jitter under a doubling ceiling and the cap, or the answer's Retry-After up to the cap.
    void retryDelay_data() {
        QTest::addColumn<int>("failedAttempts");
        QTest::addColumn<double>("uniform");
        QTest::addColumn<int>("status"); // 0: no answer
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("expectedMs");
        // base 200, cap 5000
        QTest::newRow("first retry, low draw") << 1 << 0.0 << 503 << QByteArray() << 0;
        // The ceiling for the first retry is the base itself, and the draw takes its share: 200 *
        // 0.5 = 100.
        QTest::newRow("first retry, middle draw") << 1 << 0.5 << 503 << QByteArray() << 100;
        // 200 doubled twice is 800, and half of that is 400.
        QTest::newRow("third retry doubles twice") << 3 << 0.5 << 0 << QByteArray() << 400;
        // Eleven doublings would give 409,600 ms; the cap brings the ceiling to 5000 before the
        // draw, hence 2500 and not 5000.
        QTest::newRow("ceiling capped") << 12 << 0.5 << 500 << QByteArray() << 2500;
        // A readable Retry-After replaces the draw: two seconds stay 2000 ms although uniform is
        // 0.5.
        QTest::newRow("Retry-After seconds") << 1 << 0.5 << 429 << QByteArray("2") << 2000;
        QTest::newRow("Retry-After beyond the cap") << 1 << 0.5 << 503 << QByteArray("120") << 5000;
        // Three seconds after the fixed time that the test passes as now.
        QTest::newRow("Retry-After as a date")
            << 1 << 0.5 << 503 << QByteArray("Wed, 21 Oct 2015 07:28:03 GMT") << 3000;
        // A header that makes no sense counts as absent, so the usual draw applies: 100 here, and
        // half of the doubled 400 in the next row.
        QTest::newRow("Retry-After unreadable") << 1 << 0.5 << 429 << QByteArray("soon") << 100;
        QTest::newRow("Retry-After negative") << 2 << 0.5 << 429 << QByteArray("-3") << 200;
    }
    void retryDelay() {
        QFETCH(int, failedAttempts);
        QFETCH(double, uniform);
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, expectedMs);
        // Built with its defaults and not loaded, so a settings file or variable cannot shift the
        // expected numbers.
        SyncRequestSettings settings;
        const HttpRequest request(HttpRequest::Verb::Put, QUrl(QStringLiteral("http://127.0.0.1:9/key")));
        HttpHeaders headers;
        if (!retryAfter.isEmpty()) {
            headers.append({"Retry-After", retryAfter});
        }
        // A request without an answer has no headers either, so this branch leaves them out.
        const HttpError error = status == 0
                                    ? HttpError::transportFailed(request, QStringLiteral("refused"))
                                    : HttpError::answered(request, HttpResponse(status, {}, headers, {}));
        // With the clock and the random draw both passed in, the result is exact and can be
        // compared for equality.
        const QDateTime now(QDate(2015, 10, 21), QTime(7, 28, 0), Qt::UTC);
        QCOMPARE(SyncRequests::retryDelay(settings, failedAttempts, error, uniform, now).count(),
                 qint64(expectedMs));
    }

    // A real request, tried again while it fails for a passing reason, at most three times in all.
    void runRetriesOnlyTransientFailures_data() {
        QTest::addColumn<QString>("query");  // empty: a port nobody listens on
        QTest::addColumn<int>("attempts");   // the attempts made, counted by us and by the peer
        QTest::addColumn<int>("failStatus"); // -1: success; 0: no answer
        // Two failures and then a success make three attempts, the most that are allowed.
        QTest::newRow("503 twice") << QStringLiteral("failures=2&status=503") << 3 << -1;
        QTest::newRow("502") << QStringLiteral("failures=1&status=502") << 2 << -1;
        QTest::newRow("504") << QStringLiteral("failures=1&status=504") << 2 << -1;
        QTest::newRow("429 with Retry-After")
            << QStringLiteral("failures=1&status=429&header=Retry-After:1") << 2 << -1;
        QTest::newRow("500") << QStringLiteral("failures=1&status=500") << 2 << -1;
        // The peer holds its first answer back beyond the 500 ms limit set on each request.
        // Running out of time counts as no answer and is tried again.
        QTest::newRow("no answer in time") << QStringLiteral("failures=1&delay=3") << 2 << -1;
        QTest::newRow("503 three times") << QStringLiteral("failures=3&status=503") << 3 << 503;
        QTest::newRow("404 is not tried again") << QStringLiteral("failures=1&status=404") << 1 << 404;
        // Not each status from 500 up is worth a retry: a server that lacks the feature will still
        // lack it a moment later.
        QTest::newRow("501 is not tried again") << QStringLiteral("failures=1&status=501") << 1 << 501;
        QTest::newRow("refused connection") << QString() << 3 << 0;
    }
    void runRetriesOnlyTransientFailures() {
        QFETCH(QString, query);
        QFETCH(int, attempts);
        QFETCH(int, failStatus);
        // New for each row, so that attemptsMade starts from zero.
        SyncRequests requests(quickSettings());
        const QString url =
            query.isEmpty()
                ? QStringLiteral("http://127.0.0.1:%1/item").arg(closedPort())
                : echo(query + QStringLiteral("&tag=run-") + QString::fromLatin1(QTest::currentDataTag()));
        // Called once for each attempt, so each gets a newly built request with its full time
        // limit. The url is captured by value to be there for the later calls.
        QCoro::Task<HttpResponse> running = requests.run<HttpResponse>([url] {
            HttpRequest request(HttpRequest::Verb::Get, QUrl(url));
            request.setTimeLimit(500ms);
            return HttpClient::send(request);
        });
        try {
            const HttpResponse answer = await(std::move(running));
            QCOMPARE(failStatus, -1);
            QCOMPARE(answer.status(), 200);
            QCOMPARE(echoedAttempt(answer.body()), attempts);
        } catch (const HttpError& error) {
            QCOMPARE(error.status(), std::max(failStatus, 0));
            // With no answer there is no body to read the peer's count from; the check of
            // attemptsMade below covers that row.
            if (failStatus > 0) {
                QCOMPARE(echoedAttempt(error.body()), attempts);
            }
        }
        QCOMPARE(requests.attemptsMade(), attempts);
        // The permits are all back, whether the run ended in an answer or an error.
        QCOMPARE(requests.inFlight().available(), requests.settings().maxRequestsInFlight);
    }

    // Twenty uploads through a limit of three: never more than three under way, begun in the order
    // they were asked for.
    void inFlightLimitHoldsInOrder() {
        SyncRequests requests(quickSettings(3));
        const std::shared_ptr<const S3Client> client = DOSpacesServices::client();
        const QString path = m_temporary->filePath(QStringLiteral("bound.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(imageBytes(1));
        file.close();
        // The peer keeps its highest count across tests, so uploads made earlier must not weigh on
        // this one.
        m_s3->resetMaxInFlight();
        // Declared before the runs, so it is still there for as long as one of them can write to
        // it.
        Attempts attempts;
        std::vector<QCoro::Task<QByteArray>> runs;
        for (int i = 0; i < 20; ++i) {
            const QString key = QStringLiteral("bound/%1.jpg").arg(i);
            // Later runs call this only once a permit is free, when the loop has moved on; the
            // key, path and number are therefore copied. The client and the counters stay in the
            // test's scope and are taken by reference.
            runs.push_back(requests.run<QByteArray>([&client, key, path, i, &attempts] {
                return countedUpload(client.get(), key, path, i, &attempts);
            }));
        }
        for (QCoro::Task<QByteArray>& run : runs) {
            await(std::move(run));
        }
        // Exactly three and not fewer: the first three start in the loop above, before any is
        // awaited.
        QCOMPARE(attempts.most, 3);
        const int atThePeer = m_s3->maxInFlight();
        // How far the uploads overlap at the peer depends on timing, so fewer than three are
        // accepted there, but never more.
        QVERIFY2(atThePeer >= 1 && atThePeer <= 3, qPrintable(QString::number(atThePeer)));
        QList<int> inOrder;
        for (int i = 0; i < 20; ++i) {
            inOrder.append(i);
        }
        QCOMPARE(attempts.started, inOrder);
        // Each of the twenty keys arrived; waiting for a permit lost none.
        QCOMPARE(await(client->listAllKeys(QStringLiteral("bound/"))).size(), 20);
        QCOMPARE(requests.inFlight().available(), 3);
    }

    // A request waiting out its backoff holds no permit: with one permit, and the first request asked
    // to come back in an hour, the second goes through meanwhile.
    void backoffHoldsNoPermit() {
        SyncRequestSettings settings = quickSettings(1);
        // An hour in milliseconds, the same as the 3600 seconds asked for. Under the quick cap of
        // 1500 ms the first request would soon return and compete for the permit.
        settings.backoffCapMs = 3'600'000;
        // Kept to the end of the run: the first request is still waiting when this test ends.
        m_waitingRequests = std::make_unique<SyncRequests>(settings);
        SyncRequests& requests = *m_waitingRequests;
        QStringList& started = m_waitingStarted;
        const QString comeBackLater =
            echo(QStringLiteral("tag=backoff&failures=1&status=503&header=Retry-After:3600"));
        const QString plain = echo(QStringLiteral("status=200"));
        // Takes the only permit at once. The second request, made just below, has to wait until
        // this attempt has failed and given the permit up.
        m_waitingRun = requests.run<HttpResponse>([comeBackLater, &started] {
            return countedGet(comeBackLater, QStringLiteral("first"), &started);
        });
        QCoro::Task<HttpResponse> second = requests.run<HttpResponse>(
            [plain, &started] { return countedGet(plain, QStringLiteral("second"), &started); });
        QCOMPARE(await(std::move(second)).status(), 200);
        QCOMPARE(started, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        // The first run is unfinished, yet the next check finds the permit free: what is held is
        // held for an attempt, not for the whole run.
        QVERIFY(!m_waitingRun->isReady());
        QCOMPARE(requests.inFlight().available(), 1);
    }

    // A permit comes back however its holder ends.
    void permitComesBackWhenItsHolderEnds_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("scope ends") << QStringLiteral("scope");
        QTest::newRow("moved away and released") << QStringLiteral("moved");
        QTest::newRow("holding frame destroyed") << QStringLiteral("frame");
        QTest::newRow("attempt fails for good") << QStringLiteral("failure");
    }
    void permitComesBackWhenItsHolderEnds() {
        QFETCH(QString, ending);
        if (ending == QLatin1String("failure")) {
            SyncRequests requests(quickSettings(1));
            const QString url = echo(QStringLiteral("status=403"));
            // A 403 is not retried, so the error leaves run after one attempt and the permit has
            // to come back along that path.
            QVERIFY_THROWS_EXCEPTION(HttpError, await(requests.run<HttpResponse>([url] {
                                         return HttpClient::send(
                                             HttpRequest(HttpRequest::Verb::Get, QUrl(url)));
                                     })));
            QCOMPARE(requests.inFlight().available(), 1);
            return;
        }
        AsyncSemaphore semaphore(1);
        QCoro::Task<AsyncPermit> holding = semaphore.acquire();
        AsyncPermit permit = await(std::move(holding));
        QCOMPARE(semaphore.available(), 0);
        // The only permit is taken, so this one queues. Each ending below must wake it.
        QCoro::Task<AsyncPermit> waiting = semaphore.acquire();
        QCOMPARE(semaphore.waiting(), 1);
        if (ending == QLatin1String("scope")) {
            // The permit moves into the parameter and is given up when the call ends, without a
            // release.
            [](AsyncPermit held) {
                Q_UNUSED(held);
            }(std::move(permit));
        } else if (ending == QLatin1String("moved")) {
            AsyncPermit other = std::move(permit);
            // The source of a move holds nothing, or its destructor would give the permit back a
            // second time.
            QVERIFY(!permit.isHeld());
            other.release();
            // A second release must do nothing. If it counted, the waiter would get its permit and
            // one more would be free, and the last check would find 1 in place of 0.
            other.release();
        } else {
            OwnedFrame frame = holdUntilDestroyed(std::move(permit));
            // The waiter is still queued, so moving the permit into the frame has not given it up.
            QCOMPARE(semaphore.waiting(), 1);
            frame.handle.destroy();
        }
        const AsyncPermit next = await(std::move(waiting));
        QVERIFY(next.isHeld());
        QCOMPARE(semaphore.waiting(), 0);
        // The permit went straight to the waiter, so none is free although one was returned.
        QCOMPARE(semaphore.available(), 0);
    }

    // Faults of the store on an upload through the requests: each attempt signed afresh (the peer
    // holds every faulty answer back a second, so attempts fall in different seconds), all of them
    // under one key, at most three, and at most one object.
    void uploadThroughFaults_data() {
        QTest::addColumn<QJsonArray>("faults");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("failStatus"); // -1: success; 0: no answer
        QTest::addColumn<int>("objects");
        const auto status = [](int code) {
            return QJsonObject{{QStringLiteral("status"), code}, {QStringLiteral("delayMs"), 1000}};
        };
        // The peer takes the upload but closes the connection without answering.
        const QJsonObject drop{{QStringLiteral("drop"), true}, {QStringLiteral("delayMs"), 1000}};
        QJsonObject tooMany = status(429);
        tooMany.insert(QStringLiteral("retryAfter"), 1);
        QTest::newRow("500") << QJsonArray{status(500)} << 2 << -1 << 1;
        QTest::newRow("503") << QJsonArray{status(503)} << 2 << -1 << 1;
        QTest::newRow("429 with Retry-After") << QJsonArray{tooMany} << 2 << -1 << 1;
        // The network layer sends a request once more by itself when its connection closes
        // unanswered, so the answer is lost twice for one of our attempts.
        QTest::newRow("answer lost") << QJsonArray{drop, drop} << 2 << -1 << 1;
        QTest::newRow("500, then 503") << QJsonArray{status(500), status(503)} << 3 << -1 << 1;
        // Three refusals use up the attempts and nothing is stored, unlike the next row, where the
        // uploads arrive and just their answers are lost.
        QTest::newRow("503 three times")
            << QJsonArray{status(503), status(503), status(503)} << 3 << 503 << 0;
        // Three attempts sent twice each use up six faults. The call fails with no status, yet one
        // object exists, since each repeat wrote to the same key.
        QTest::newRow("answer lost every time")
            << QJsonArray{drop, drop, drop, drop, drop, drop} << 3 << 0 << 1;
        QTest::newRow("403 is not tried again") << QJsonArray{status(403)} << 1 << 403 << 0;
    }
    void uploadThroughFaults() {
        QFETCH(QJsonArray, faults);
        QFETCH(int, attempts);
        QFETCH(int, failStatus);
        QFETCH(int, objects);
        // A new id gives the row a prefix of its own, so the listings below show nothing from
        // other rows.
        const QString historyId = QString::number(m_nextHistoryId++);
        const QString prefix =
            QStringLiteral("verdalis-qox-test/") + m_token + QLatin1Char('/') + historyId + QLatin1Char('/');
        SyncRequests requests(quickSettings());
        m_s3->injectFaults(faults);
        QString address;
        try {
            address = await(DOSpacesServices::uploadHistoryImage(historyId, imageBytes(2), requests));
            QCOMPARE(failStatus, -1);
        } catch (const HttpError& error) {
            QCOMPARE(error.status(), std::max(failStatus, 0));
        }
        // Faults that were not used up would otherwise strike the listing and the download that
        // follow.
        m_s3->injectFaults(QJsonArray());
        QCOMPARE(requests.attemptsMade(), attempts);

        const QJsonArray received = m_s3->uploadsUnder(prefix);
        // Sets, because the peer also records requests the network layer repeated. A repeat
        // carries the same signature and date, so the distinct values count the attempts: three
        // requests but two signatures in the "answer lost" row.
        QSet<QString> keys;
        QSet<QString> signatures;
        QSet<QString> dates;
        for (const QJsonValue& value : received) {
            const QJsonObject upload = value.toObject();
            keys.insert(upload.value(QLatin1String("key")).toString());
            signatures.insert(upload.value(QLatin1String("signature")).toString());
            dates.insert(upload.value(QLatin1String("amzDate")).toString());
        }
        QCOMPARE(keys.size(), 1);
        QCOMPARE(signatures.size(), attempts);
        QCOMPARE(dates.size(), attempts);
        const QStringList stored = await(DOSpacesServices::client()->listAllKeys(prefix));
        QCOMPARE(stored.size(), objects);
        // The object lies under the key that the attempts used, not under one made up for a retry.
        if (objects == 1) {
            QCOMPARE(stored.first(), *keys.begin());
        }
        if (failStatus == -1) {
            QCOMPARE(address, m_s3->clientSettings().publicAddress(*keys.begin()));
            // Fetched by a separate program from the address returned, which shows that the
            // address works and the bytes arrived whole. With --fail an error page is not printed
            // as if it were the image.
            QCOMPARE(S3PeerProcess::curl({QStringLiteral("-s"), QStringLiteral("--fail"), address}),
                     imageBytes(2));
        }
        // The file sent is gone once the upload has ended.
        QThreadPool::globalInstance()->waitForDone();
        // tempPath follows TMPDIR and so gives this test's own directory. The file left by the
        // limit test ends in .bin and does not match.
        QCOMPARE(QDir(QDir::tempPath()).entryList({QStringLiteral("*.jpg")}, QDir::Files), QStringList());
    }
};

// Supplies a main with a QCoreApplication, enough for the event loop the requests need and without
// a display.
QTEST_GUILESS_MAIN(TestSyncRequests)
#include "tst_sync_requests.moc"
