/*
 * Sends requests through HttpClient to a local script peer that behaves as the query of each
 * address tells it and echoes what it received, so that a test can compare what was sent with what
 * arrived. The tests go from single requests and their failures through the removal of secrets
 * from texts and log lines to many requests at once, on one thread and on several. In the load
 * tests loadRequest() and sendAndCheck() each work out from the request's number how it should
 * end, so their rules must be changed together.
 */
#include "peers/ScriptPeerProcess.h"
#include "services/HttpClient.h"
#include "services/HttpError.h"
#include "services/http_redaction.h"
#include "support/Await.h"
#include "support/StoreFiles.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace std::chrono_literals;
using support::await;

namespace {

// A body that is not a JSON object gives an empty one here, whose members read as empty text or 0,
// so the comparison in the test fails rather than the parsing.
QJsonObject echoOf(const HttpResponse& answer) {
    return QJsonDocument::fromJson(answer.body()).object();
}

// The peer echoes the request with an error status too, and the error keeps that body.
QJsonObject echoOf(const HttpError& error) {
    return QJsonDocument::fromJson(error.body()).object();
}

// Kept at file level because a Qt message handler is a plain function and cannot carry a reference
// to a test's own list.
QStringList capturedLog;

// Keeps the lines of the client's logging category; while this handler is installed, messages of
// other categories are dropped.
void captureMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (qstrcmp(context.category, "verdalis.http") == 0) {
        capturedLog.append(message);
    }
}

// Other is the starting value and the result of failures that the load test never plans for, so it
// matches no expectation.
enum class Outcome { Answered, ErrorStatus, TimedOut, Other };

// One request of the load test: what came back, and whether the answer was its own.
QCoro::Task<void> sendAndCheck(HttpRequest request, int number, std::atomic<int>* matching,
                               std::atomic<int>* done, QEventLoop* loop, int total) {
    // The request is taken by value because the coroutine goes on after its caller has moved to
    // the next one. The counters and the loop are held by pointer and must outlive all the
    // requests.
    Outcome outcome = Outcome::Other;
    int echoed = -1;
    try {
        const HttpResponse answer = co_await HttpClient::send(std::move(request));
        outcome = Outcome::Answered;
        // Splitting "/item/42/" at the slashes gives an empty part, "item" and "42", so part 2 is
        // the number. It tells whether the answer belongs to this request or to another one under
        // way.
        echoed =
            echoOf(answer).value(QLatin1String("path")).toString().section(QLatin1Char('/'), 2, 2).toInt();
    } catch (const HttpError& error) {
        outcome = error.failure() == HttpError::Failure::Status     ? Outcome::ErrorStatus
                  : error.failure() == HttpError::Failure::TimedOut ? Outcome::TimedOut
                                                                    : Outcome::Other;
        // Only an error status comes with an echo; after a timeout echoed stays at -1.
        if (outcome == Outcome::ErrorStatus) {
            echoed =
                echoOf(error).value(QLatin1String("path")).toString().section(QLatin1Char('/'), 2, 2).toInt();
        }
    }
    // The test for 9 must come first, as in loadRequest(): 19 satisfies both conditions (19 % 10
    // is 9, 19 % 3 is 1) and is sent as a slow request, so it has to time out.
    const Outcome expected = number % 10 == 9  ? Outcome::TimedOut
                             : number % 3 == 1 ? Outcome::ErrorStatus
                                               : Outcome::Answered;
    // A request that timed out has no echo to compare, so the outcome alone decides.
    if (outcome == expected && (outcome == Outcome::TimedOut || echoed == number)) {
        ++*matching;
    }
    // The increment is atomic, so exactly one request sees the total, and by then all matches have
    // been counted. The quit is queued because this may run on another thread than the loop's, and
    // also so that it waits if the loop has not started yet.
    if (++*done == total) {
        QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
}

// Number n: 200, or 503 when n % 3 == 1, or an answer too slow for its time limit when n % 10 == 9.
HttpRequest loadRequest(const QString& base, int number) {
    QString url = QStringLiteral("%1/item/%2/").arg(base).arg(number);
    if (number % 10 == 9) {
        url += QStringLiteral("?delay=3");
    } else if (number % 3 == 1) {
        url += QStringLiteral("?status=503");
    }
    // Odd numbers are sent as POST, even ones as GET.
    HttpRequest request(number % 2 ? HttpRequest::Verb::Post : HttpRequest::Verb::Get, QUrl(url));
    // The body grows with the number: 0 sends none, 10 sends 70 bytes. Slow requests get 150 ms
    // against the peer's delay of 3 s, the others a minute, so that load alone does not make them
    // time out.
    request.setBody(QByteArray(number * 7, 'x')).setTimeLimit(number % 10 == 9 ? 150ms : 60s);
    return request;
}

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT

private:
    // Started with the test object and shared by all tests. What the peer does is set in each
    // address, so no test leaves a setting behind for the next.
    ScriptPeerProcess m_peer{QStringLiteral("http_echo/http_echo.py")};

    QUrl at(const QString& pathAndQuery) const { return QUrl(m_peer.baseUrl() + pathAndQuery); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_peer.isRunning()); }

    void sendsEachVerbWithItsBody_data() {
        QTest::addColumn<HttpRequest::Verb>("verb");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("GET") << HttpRequest::Verb::Get << QByteArray("GET") << QByteArray();
        QTest::newRow("POST") << HttpRequest::Verb::Post << QByteArray("POST") << QByteArray("{\"a\":1}");
        // Zero bytes would end a C string at once; the echoed length and hash show that the body
        // is passed on by its size.
        QTest::newRow("PUT") << HttpRequest::Verb::Put << QByteArray("PUT") << QByteArray(70000, '\0');
        QTest::newRow("PATCH") << HttpRequest::Verb::Patch << QByteArray("PATCH")
                               << QByteArray("{\"fields\":{}}");
        QTest::newRow("DELETE") << HttpRequest::Verb::Delete << QByteArray("DELETE") << QByteArray();
    }
    void sendsEachVerbWithItsBody() {
        QFETCH(HttpRequest::Verb, verb);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, body);
        // The query asks the peer to put X-Extra into its answer; the test reads it back under a
        // lower-case name.
        HttpRequest request(verb, at(QStringLiteral("/thing?header=X-Extra:yes")));
        // The two names differ only in case and count as one header, so text/plain replaces the
        // first value.
        request.setHeader("Content-Type", "application/json")
            .setHeader("content-type", "text/plain")
            .setBody(body);
        const HttpResponse answer = await(HttpClient::send(request));
        QCOMPARE(answer.status(), 200);
        QCOMPARE(answer.reasonPhrase(), QStringLiteral("OK"));
        QCOMPARE(answer.header("x-extra"), QByteArray("yes"));
        const QJsonObject echo = echoOf(answer);
        QCOMPARE(echo.value(QLatin1String("method")).toString().toLatin1(), name);
        QCOMPARE(echo.value(QLatin1String("length")).toInt(), body.size());
        QCOMPARE(echo.value(QLatin1String("sha256")).toString().toLatin1(),
                 QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        // A header set twice is sent once, with the last value.
        if (!body.isEmpty()) {
            QCOMPARE(echo.value(QLatin1String("headers"))
                         .toObject()
                         .value(QLatin1String("content-type"))
                         .toString(),
                     QStringLiteral("text/plain"));
        }
        // The verb's name comes from the request alone and needs no address.
        QCOMPARE(HttpRequest(verb, QUrl()).verbName(), name);
    }

    void headGetsTheHeadersOnly() {
        const HttpResponse answer =
            await(HttpClient::send(HttpRequest(HttpRequest::Verb::Head, at(QStringLiteral("/")))));
        QCOMPARE(answer.status(), 200);
        // An answer to HEAD announces the length a GET would have had but carries no body, so a
        // positive length goes with empty content.
        QVERIFY(answer.header("Content-Length").toInt() > 0);
        QVERIFY(answer.body().isEmpty());
    }

    void errorStatusCarriesStatusReasonHeadersAndBody() {
        // The peer takes status, reason phrase and an extra header from the query; %20 arrives as
        // the space in "Already There".
        const QUrl address =
            at(QStringLiteral("/documents?status=409&reason=Already%20There&header=Retry-After:7"));
        try {
            await(HttpClient::send(HttpRequest(HttpRequest::Verb::Post, address)));
            QFAIL("a 409 answer was taken as success");
        } catch (const HttpError& error) {
            QCOMPARE(error.failure(), HttpError::Failure::Status);
            QCOMPARE(error.kind(), AppError::Kind::Http);
            QCOMPARE(error.status(), 409);
            QCOMPARE(error.reasonPhrase(), QStringLiteral("Already There"));
            // Looked up in lower case although the peer was told to send Retry-After.
            QCOMPARE(headerValue(error.headers(), "retry-after"), QByteArray("7"));
            QCOMPARE(echoOf(error).value(QLatin1String("method")).toString(), QStringLiteral("POST"));
            // The text names the request and the status line first, then the body.
            QVERIFY2(error.message().startsWith(QStringLiteral("POST ") + m_peer.baseUrl() +
                                                QStringLiteral("/documents?")),
                     qPrintable(error.message()));
            QVERIFY2(error.message().contains(QLatin1String(" answered 409 Already There\n")),
                     qPrintable(error.message()));
        }
        // A peer that reports failures in its body gets every answer back.
        HttpRequest accepting(HttpRequest::Verb::Get, at(QStringLiteral("/?status=500")));
        // With this set, a 500 comes back as an ordinary answer instead of an exception;
        // isSuccess() is then the caller's way to tell.
        accepting.setAnyStatusAccepted(true);
        const HttpResponse answer = await(HttpClient::send(accepting));
        QCOMPARE(answer.status(), 500);
        QVERIFY(!answer.isSuccess());
        QCOMPARE(echoOf(answer).value(QLatin1String("method")).toString(), QStringLiteral("GET"));
    }

    // Two ways to get no answer, a time limit that runs out and a refused connection. Both are of
    // kind Network with status 0, and only failure() tells them apart.
    void failsWithoutAnAnswer() {
        // The time limit covers the whole answer; the peer would answer only after ten seconds.
        HttpRequest slow(HttpRequest::Verb::Get, at(QStringLiteral("/slow?delay=10")));
        // The limit appears in the error text in seconds: 300 ms becomes "within 0.3 s".
        slow.setTimeLimit(300ms);
        QElapsedTimer clock;
        clock.start();
        try {
            await(HttpClient::send(slow));
            QFAIL("the slow request should have failed");
        } catch (const HttpError& error) {
            QCOMPARE(error.failure(), HttpError::Failure::TimedOut);
            QCOMPARE(error.kind(), AppError::Kind::Network);
            QCOMPARE(error.status(), 0);
            QVERIFY2(error.message().contains(QLatin1String("within 0.3 s")), qPrintable(error.message()));
        }
        // Less than the peer's ten seconds, so the limit must have ended the wait, yet with ample
        // room for a slow machine.
        QVERIFY(clock.elapsed() < 9000);

        quint16 closedPort = 0;
        {
            QTcpServer probe;
            // Port 0 lets the system pick a free port. When the probe is destroyed at the end of
            // the block nothing listens there any more, so the connection below is refused.
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        try {
            await(HttpClient::send(HttpRequest(
                HttpRequest::Verb::Get, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)))));
            QFAIL("a refused connection was taken as an answer");
        } catch (const HttpError& error) {
            QCOMPARE(error.failure(), HttpError::Failure::Transport);
            QCOMPARE(error.kind(), AppError::Kind::Network);
            QCOMPARE(error.status(), 0);
        }
    }

    // The hash and size are gathered while the file is written and then compared with what the
    // peer received, so the test never holds the whole file in memory.
    void streamsABodyFromAFile() {
        const auto directory = support::freshDirectory();
        const QString path = directory->filePath(QStringLiteral("upload.bin"));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        qint64 size = 0;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // One MiB, written 40 times: 41,943,040 bytes in all.
            QByteArray piece(1 << 20, '\0');
            for (int i = 0; i < 40; ++i) {
                // The letters start again after 26 pieces, so pieces 0 and 26 are both filled with
                // "a"; the line break at position i still makes them differ. A piece lost,
                // repeated or out of place therefore changes the hash.
                piece.fill(char('a' + i % 26));
                piece[i] = '\n';
                file.write(piece);
                hash.addData(piece);
                size += piece.size();
            }
        }
        HttpRequest request(HttpRequest::Verb::Put, at(QStringLiteral("/objects/upload.bin")));
        // The file set last takes the place of the body set first, which the check below confirms
        // by finding the body empty.
        request.setBody("replaced by the file")
            .setBodyFile(path)
            .setHeader("Content-Type", "application/octet-stream");
        QVERIFY(request.body().isEmpty());
        const QJsonObject echo = echoOf(await(HttpClient::send(request)));
        QCOMPARE(echo.value(QLatin1String("length")).toInteger(), size);
        QCOMPARE(echo.value(QLatin1String("sha256")).toString().toLatin1(), hash.result().toHex());
        // The size is announced in the header, so the peer knows the length before the content
        // arrives.
        QCOMPARE(
            echo.value(QLatin1String("headers")).toObject().value(QLatin1String("content-length")).toString(),
            QString::number(size));

        // The failure lies in reading the file, not in the exchange, so it is caught as an
        // AppError and is of kind Io rather than Network.
        HttpRequest missing(HttpRequest::Verb::Put, at(QStringLiteral("/objects/none")));
        missing.setBodyFile(directory->filePath(QStringLiteral("none.bin")));
        try {
            await(HttpClient::send(missing));
            QFAIL("a missing body file was sent");
        } catch (const AppError& error) {
            QCOMPARE(error.kind(), AppError::Kind::Io);
        }
    }

    // In each row, secret lists the parts that must be gone from the text, separated by "|", and
    // kept is a passage that must still be there word for word, so that removing too much fails as
    // well.
    void redactsSecretsFromDescriptions_data() {
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QByteArray>("headerName");
        QTest::addColumn<QByteArray>("headerValue");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("kept");
        // Takes the first line from a real request's describe(), for the rows whose secret is in
        // the address. The others use the plain line, which holds none.
        const auto line = [](const char* url) {
            return HttpRequest(HttpRequest::Verb::Post, QUrl(QString::fromLatin1(url))).describe();
        };
        const QString plain = QStringLiteral("GET http://127.0.0.1/");
        QTest::newRow("Authorization keeps its scheme")
            << plain << QByteArray("Authorization") << QByteArray("Bearer eyJhbGciOi.payload.sig")
            << QByteArray() << QStringLiteral("eyJhbGciOi")
            << QStringLiteral("Authorization: Bearer REDACTED");
        // The scheme stays and everything after it goes, the credential as well as the signature.
        // The header's name is in lower case here, so matching must not depend on case.
        QTest::newRow("signed Authorization")
            << plain << QByteArray("authorization")
            << QByteArray(
                   "AWS4-HMAC-SHA256 Credential=AKID/20260101/fra1/s3/aws4_request, Signature=0a1b2c3d")
            << QByteArray() << QStringLiteral("0a1b2c3d")
            << QStringLiteral("authorization: AWS4-HMAC-SHA256 REDACTED");
        QTest::newRow("API key header")
            << plain << QByteArray("X-Goog-Api-Key") << QByteArray("AIzaSyFakeKey") << QByteArray()
            << QStringLiteral("AIzaSyFakeKey") << QStringLiteral("X-Goog-Api-Key: REDACTED");
        QTest::newRow("other headers stay")
            << plain << QByteArray("Content-Type") << QByteArray("application/json") << QByteArray()
            << QString() << QStringLiteral("Content-Type: application/json");
        QTest::newRow("key query item")
            << line("https://auth.test/v1/accounts:signUp?key=AIzaSyFakeKey&alt=json") << QByteArray()
            << QByteArray() << QByteArray() << QStringLiteral("AIzaSyFakeKey")
            << QStringLiteral("POST https://auth.test/v1/accounts:signUp?key=REDACTED&alt=json");
        // The signature goes, while the credential and the expiry time on either side of it stay.
        QTest::newRow("presigned signature")
            << line("https://b.test/o.jpg?X-Amz-Credential=AKID&X-Amz-Signature=9f8e7d6c&X-Amz-Expires=900")
            << QByteArray() << QByteArray() << QByteArray() << QStringLiteral("9f8e7d6c")
            << QStringLiteral("X-Amz-Credential=AKID&X-Amz-Signature=REDACTED&X-Amz-Expires=900");
        // The address stands in the middle of a sentence, so the replacement has to stop at the
        // space and leave the rest of the message.
        QTest::newRow("address quoted in free text")
            << QStringLiteral(
                   "Error transferring https://t.test/1/2/3?access_token=pk.abc.def - server replied: x")
            << QByteArray() << QByteArray() << QByteArray() << QStringLiteral("pk.abc")
            << QStringLiteral("?access_token=REDACTED - server replied");
        // One token has a space after the colon and the other has not; both must go, while
        // expiresIn keeps its value.
        QTest::newRow("tokens in a JSON body")
            << plain << QByteArray() << QByteArray()
            << QByteArray(
                   "{\"idToken\": \"eyJ.id.tok\", \"refreshToken\":\"AMf-refresh\", \"expiresIn\": \"3600\"}")
            << QStringLiteral("eyJ.id.tok|AMf-refresh") << QStringLiteral("\"expiresIn\": \"3600\"");
        // A replacement that stopped at the first quote character would leave "cd" behind; it has
        // to pass the escaped quote and end at the closing one.
        QTest::newRow("escaped quote inside a token")
            << plain << QByteArray() << QByteArray()
            << QByteArray("{\"idToken\":\"ab\\\"cd\",\"localId\":\"u1\"}") << QStringLiteral("cd")
            << QStringLiteral("{\"idToken\":\"REDACTED\",\"localId\":\"u1\"}");
        // refresh_token appears first as the value of grant_type, where it must stay, and then as
        // the name of the item whose value goes.
        QTest::newRow("refresh form body")
            << plain << QByteArray() << QByteArray()
            << QByteArray("grant_type=refresh_token&refresh_token=AMf-refresh")
            << QStringLiteral("AMf-refresh")
            << QStringLiteral("grant_type=refresh_token&refresh_token=REDACTED");
        // Both secrets lie inside JSON strings: a key within a quoted path, and a token in a
        // nested headers object.
        QTest::newRow("echoed request headers")
            << plain << QByteArray() << QByteArray()
            << QByteArray("{\"path\": \"/v1?key=AIzaSyFakeKey\", \"headers\": {\"authorization\": \"Bearer "
                          "eyJ.x\"}}")
            << QStringLiteral("AIzaSyFakeKey|eyJ.x") << QStringLiteral("{\"path\": \"/v1?key=REDACTED\", ");
    }
    void redactsSecretsFromDescriptions() {
        QFETCH(QString, firstLine);
        QFETCH(QByteArray, headerName);
        QFETCH(QByteArray, headerValue);
        QFETCH(QByteArray, body);
        QFETCH(QString, secret);
        QFETCH(QString, kept);
        HttpHeaders headers;
        if (!headerName.isEmpty()) {
            headers.append({headerName, headerValue});
        }
        const QString text = http_redaction::describe(firstLine, headers, body);
        // Without SkipEmptyParts a row with no secret would give one empty part, which every text
        // contains, and the row would fail.
        for (const QString& part : secret.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            QVERIFY2(!text.contains(part), qPrintable(text));
        }
        QVERIFY2(text.contains(kept), qPrintable(text));
    }

    // Checks the whole way through a real failed request, where redactsSecretsFromDescriptions()
    // checks just the function that builds the text. Four secrets travel in the address, the
    // headers and the body.
    void secretsStayOutOfErrorsAndLogLines() {
        const QStringList secrets{QStringLiteral("AIzaSyFakeKey"), QStringLiteral("eyJ.id.tok"),
                                  QStringLiteral("AMf-refresh"), QStringLiteral("goog-secret")};
        // The address carries a secret and, beside it, the peer's orders to answer 400 with the
        // reason Bad, so that an error text is made as well.
        HttpRequest request(
            HttpRequest::Verb::Post,
            at(QStringLiteral("/v1/accounts:lookup?key=AIzaSyFakeKey&status=400&reason=Bad")));
        request.setHeader("Authorization", "Bearer eyJ.id.tok").setHeader("X-Goog-Api-Key", "goog-secret");
        request.setBody("{\"idToken\":\"eyJ.id.tok\",\"refreshToken\":\"AMf-refresh\"}");

        capturedLog.clear();
        // Switches on the category's debug lines, which the handler then collects.
        QLoggingCategory::setFilterRules(QStringLiteral("verdalis.http.debug=true"));
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        QString message;
        QByteArray body;
        try {
            await(HttpClient::send(request));
        } catch (const HttpError& error) {
            message = QString::fromUtf8(error.what());
            body = error.body();
        }
        // Handler and filter rules are put back before the first check, because a failed check
        // returns from the function at once and would leave them in place for later tests.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());

        QVERIFY2(message.contains(QLatin1String("answered 400 Bad")), qPrintable(message));
        // The request line, its headers and the answer were logged, all without their secrets.
        QCOMPARE(capturedLog.size(), 2);
        QVERIFY(capturedLog.join(QLatin1Char('\n')).contains(QLatin1String("X-Goog-Api-Key: REDACTED")));
        for (const QString& secret : secrets) {
            QVERIFY2(!message.contains(secret), qPrintable(message));
            // as_const keeps the loop from detaching the list, that is, from copying it if its
            // data is shared.
            for (const QString& line : std::as_const(capturedLog)) {
                QVERIFY2(!line.contains(secret), qPrintable(line));
            }
        }
        // The caller still reads the answer as it came.
        QVERIFY(body.contains("Bearer eyJ.id.tok"));
    }

    // Of the 400 numbers 40 end in 9 and time out, 120 others leave 1 when divided by 3 and get a
    // 503, and 240 are answered. All are under way together, so an answer given to the wrong
    // request shows up as a wrong number.
    void manyRequestsAtOnceEachGetTheirOwnAnswer() {
        constexpr int total = 400;
        std::atomic<int> matching = 0;
        std::atomic<int> done = 0;
        QEventLoop loop;
        // The tasks are not awaited; each runs up to its first wait, and the end is known from the
        // counter.
        for (int number = 0; number < total; ++number) {
            sendAndCheck(loadRequest(m_peer.baseUrl(), number), number, &matching, &done, &loop, total);
        }
        if (done < total) {
            loop.exec();
        }
        QCOMPARE(matching.load(), total);
    }

    // Four threads send 60 requests each, 240 in all. Besides getting the right answers, every
    // thread must have a network manager of its own, since a QNetworkAccessManager may be used
    // only from the thread it belongs to.
    void eachThreadSendsThroughItsOwnManager() {
        constexpr int threads = 4;
        constexpr int perThread = 60;
        std::atomic<int> matching = 0;
        std::atomic<int> done = 0;
        QEventLoop loop;
        std::vector<std::unique_ptr<QThread>> workers;
        std::vector<std::unique_ptr<QObject>> contexts;
        std::vector<QNetworkAccessManager*> managers(threads, nullptr);
        for (int t = 0; t < threads; ++t) {
            auto& worker = workers.emplace_back(std::make_unique<QThread>());
            auto& context = contexts.emplace_back(std::make_unique<QObject>());
            // Moving the context to the worker is what makes the call below run there; it waits in
            // that thread's event queue until the thread's loop is running.
            context->moveToThread(worker.get());
            worker->start();
            // t is copied because the loop goes on changing it; everything else is reached by
            // reference and lives until the workers have been waited for.
            QMetaObject::invokeMethod(context.get(), [&, t] {
                // The list has its full size from the start and each thread writes one place of
                // its own, so no lock is needed. The list must not grow while the threads run.
                managers[t] = &HttpClient::threadManager();
                for (int i = 0; i < perThread; ++i) {
                    // Gives each thread its own range: thread 2 sends 120 to 179. As no number
                    // occurs twice, an answer that went to another thread is noticed.
                    const int number = t * perThread + i;
                    sendAndCheck(loadRequest(m_peer.baseUrl(), number), number, &matching, &done, &loop,
                                 threads * perThread);
                }
            });
        }
        // If the last request finishes between this test and exec(), its queued quit is still
        // waiting and ends the loop as soon as it runs.
        if (done < threads * perThread) {
            loop.exec();
        }
        // The threads are stopped only after all requests are done, because their replies need the
        // threads' event loops.
        for (auto& worker : workers) {
            worker->quit();
            QVERIFY(worker->wait(10000));
        }
        QCOMPARE(matching.load(), threads * perThread);
        QNetworkAccessManager* mine = &HttpClient::threadManager();
        // Asking again on the same thread must give the same manager, not a new one for each call.
        QCOMPARE(&HttpClient::threadManager(), mine);
        for (int t = 0; t < threads; ++t) {
            // The workers' pointers are only compared, never followed, since their threads have
            // ended.
            QVERIFY(managers[t] && managers[t] != mine);
            // Starting at t + 1 compares each pair once: six pairs for four threads.
            for (int u = t + 1; u < threads; ++u) {
                QVERIFY(managers[t] != managers[u]);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
